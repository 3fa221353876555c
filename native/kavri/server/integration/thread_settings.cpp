// updateSettings: a Claude thread's model and effort. The new selection is sent only when it differs; a
// thread that is working takes it from its next turn.
#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <utility>

#include "kavri/contracts/encode/read_model_fields.hpp"
#include "kavri/server/integration/api_error.hpp"
#include "kavri/server/integration/api_helpers.hpp"
#include "kavri/server/integration/api_methods.hpp"
#include "kavri/server/integration/api_threads.hpp"
#include "kavri/server/integration/models_cache.hpp"
#include "kavri/server/integration/views.hpp"

namespace kavri::server::integration {

namespace asio = boost::asio;
namespace c = contracts;
using support::Json;

namespace {

// Finds a model by its base slug, so "claude-opus-4-6[1m]" finds "claude-opus-4-6". The pointer
// goes into the caller's list and is valid as long as that list; null means not listed.
const IntegrationModel* listed(std::span<const IntegrationModel> models, std::string_view slug) {
  const std::string_view base = base_model_slug(slug);
  auto found = std::ranges::find(models, base, &IntegrationModel::slug);
  return found == models.end() ? nullptr : &*found;
}

// The options of `current` that the new model accepts; an effort only when the new model offers it.
std::optional<std::vector<c::ProviderOptionSelection>> carried_options(const c::ModelSelection& current,
                                                                       const IntegrationModel& model) {
  std::vector<c::ProviderOptionSelection> kept;
  if (current.options) {
    for (const auto& option : *current.options) {
      // Going from a model with effort "medium" and a context window to one that offers efforts
      // low and high and has no such option, both entries are dropped and the result has no value.
      if (std::ranges::find(model.option_ids, option.id) == model.option_ids.end()) continue;
      const auto* text = std::get_if<std::string>(&option.value);
      if (option.id == "effort" && text && std::ranges::find(model.efforts, *text) == model.efforts.end()) continue;
      kept.push_back(option);
    }
  }
  // An empty list and no list are unequal values, so the empty one is turned into the form that a
  // selection without options has.
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace

asio::awaitable<CallResult> integration_update_settings(StatePtr state, UpdateSettingsParams params) {
  auto thread_id = parse_thread_id_param(params.thread_id);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  auto thread = co_await load_integration_thread(state, *thread_id);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  const ModelList models = co_await load_integration_models(state);
  const c::ModelSelection& current = thread->model_selection;
  // Comes before any setting is looked at, so even a request that changes nothing is refused for
  // such a thread.
  if (current.instance_id.view() != "claudeAgent")
    co_return std::unexpected(invalid_request_error("Only Claude threads can change settings through the API."));

  // Changes go into a copy; `current` refers into `thread` and stays as it was for the comparison
  // further down.
  c::ModelSelection next = current;
  if (params.model) {
    const IntegrationModel* requested = listed(models, *params.model);
    const IntegrationModel* now = listed(models, current.model);
    // The same listed model (or an unlisted one for both), "[1m]" variants included, is no change.
    const bool same = requested == now;
    if (!same) {
      auto found = find_catalog_model(models, *params.model);
      if (!found) co_return std::unexpected(std::move(found).error());
      // Takes the catalog's slug, not the requested text: asking for "claude-sonnet-4-5[1m]"
      // stores "claude-sonnet-4-5".
      next = claude_model_selection((*found)->slug);
      next.options = carried_options(current, **found);
    }
  }
  // Has to follow the model change, as the effort is checked against the model the thread will
  // have. "medium" is refused together with a move to a model without it, even if the present
  // model offers it.
  if (params.effort) {
    if (auto offered = check_model_effort(models, next.model, *params.effort); !offered)
      co_return std::unexpected(std::move(offered).error());
    set_effort_option(next, params.effort);
  }

  // Read from the thread as loaded before the command, so it tells whether a turn was running when
  // the change was asked for.
  const bool working = integration_thread_working(*thread);
  const bool changed = next != current;
  if (changed) {
    Json command = {{"type", "thread.meta.update"},
                    {"commandId", api_command_id("settings")},
                    {"threadId", *thread_id},
                    {"modelSelection", c::value_tree(next)}};
    if (auto sent = co_await run_dispatch_command(state, std::move(command)); !sent)
      co_return std::unexpected(std::move(sent).error());
  }
  auto effort = thread_effort(next, models);
  // A working thread whose selection did not change answers "now", since nothing waits for the
  // next turn.
  co_return Json{{"appliesFrom", working && changed ? "next-turn" : "now"},
                 {"effort", effort ? Json(*effort) : Json(nullptr)},
                 {"model", next.model}};
}

}  // namespace kavri::server::integration
