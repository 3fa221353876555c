// The methods that start work: createThread makes a thread with its first message, sendMessage adds a
// message to a thread. Both end in one thread.turn.start whose command id is made from the client's message
// id, so a retried call is recognised (by the message, or by the dispatch's receipt) instead of starting a
// second turn.
#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/contracts/encode/read_model_fields.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/integration/api_error.hpp"
#include "kavri/server/integration/api_helpers.hpp"
#include "kavri/server/integration/api_methods.hpp"
#include "kavri/server/integration/api_threads.hpp"
#include "kavri/server/integration/models_cache.hpp"
#include "kavri/server/integration/views.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {

namespace asio = boost::asio;
namespace c = contracts;
using support::Json;

namespace {

// The test for a repeated call: a message id already in the thread means that an earlier call went
// through.
bool has_message(const c::OrchestrationThread& thread, std::string_view message_id) {
  return std::ranges::any_of(thread.messages, [&](const auto& m) { return m.id.view() == message_id; });
}

Json user_message(const std::string& message_id, const std::string& text) {
  return Json{{"messageId", message_id}, {"role", "user"}, {"text", text}, {"attachments", Json::array()}};
}

// What createThread's replay test reads of an existing thread; the thread is copied only for a replay.
struct ExistingThread {
  // A deleted thread still occupies its id, so it is reported here and not treated as missing.
  bool deleted = false;
  // An owned copy, because it is read after the query on the model has ended.
  std::string project_id;
  std::optional<c::OrchestrationThread> replayed;  // the thread, when it holds the message already
};

// What sendMessage reads of the thread: no copy of its messages or work log.
struct MessageTarget {
  bool has_message = false;
  // Whether the thread was working when it was read, before this message was sent.
  bool steered = false;
  c::RuntimeMode runtime_mode = c::kDefaultRuntimeMode;
  c::ProviderInteractionMode interaction_mode = c::kDefaultProviderInteractionMode;
};

// A model named in the call wins, then the project's default if it is a Claude one, then the
// catalog's default. A project whose default belongs to another provider therefore gets the
// catalog's choice.
std::expected<c::ModelSelection, RpcError> choose_model_selection(const CreateThreadParams& params,
                                                                  const c::OrchestrationProject& project,
                                                                  std::span<const IntegrationModel> models) {
  c::ModelSelection selection;
  if (params.model) {
    // An unknown name is an error and does not fall back to a default.
    auto found = find_catalog_model(models, *params.model);
    if (!found) return std::unexpected(std::move(found).error());
    selection = claude_model_selection((*found)->slug);
  } else if (project.default_model_selection && project.default_model_selection->instance_id.view() == "claudeAgent") {
    // Copied whole, with any options the project has set; the other two branches start from a
    // slug.
    selection = *project.default_model_selection;
  } else {
    auto chosen = require_claude_model(default_integration_model(models));
    if (!chosen) return std::unexpected(std::move(chosen).error());
    selection = claude_model_selection((*chosen)->slug);
  }
  // Comes last because the effort has to suit whichever model was chosen above.
  if (params.effort) {
    if (auto offered = check_model_effort(models, selection.model, *params.effort); !offered)
      return std::unexpected(std::move(offered).error());
    set_effort_option(selection, params.effort);
  }
  return selection;
}

}  // namespace

// The checks on the input come before any waiting. The search for an earlier call comes before the
// project and model checks, so a retry gets its thread back even if the project has since been
// deleted or the model has left the catalog.
asio::awaitable<CallResult> integration_create_thread(StatePtr state, CreateThreadParams params) {
  auto thread_id = parse_thread_id_param(params.thread_id);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  if (support::is_blank(params.project_id))
    co_return std::unexpected(invalid_request_error("projectId must not be empty"));
  if (support::is_blank(params.text)) co_return std::unexpected(invalid_request_error("text must not be empty"));
  auto message_id = validate_client_message_id(params.client_message_id);
  if (!message_id) co_return std::unexpected(std::move(message_id).error());
  // Loaded this early because the answer to a repeated call needs the models as well.
  const ModelList models = co_await load_integration_models(state);

  auto existing = co_await async_run_read_model_query(
      state->runtime, [&](const c::OrchestrationReadModel& model) -> std::optional<ExistingThread> {
        const c::OrchestrationThread* thread = core::find_thread(model, *thread_id);
        if (!thread) return std::nullopt;
        ExistingThread found{thread->deleted_at.has_value(), std::string(thread->project_id.view()), std::nullopt};
        if (has_message(*thread, *message_id)) found.replayed = *thread;
        return found;
      });
  // An id taken by a deleted thread or by another project is refused before the message is
  // considered. A live thread of this project that lacks the message goes on to the dispatch.
  if (existing) {
    if (existing->deleted || existing->project_id != params.project_id)
      co_return std::unexpected(invalid_request_error("threadId is already in use."));
    if (existing->replayed)
      co_return Json{{"messageId", *message_id}, {"thread", build_thread_detail_view(*existing->replayed, models)}};
  }

  // The project is copied out, since its default selection is read after the query. A deleted
  // project counts as not found.
  auto project = co_await async_run_read_model_query(
      state->runtime, [&](const c::OrchestrationReadModel& model) -> std::optional<c::OrchestrationProject> {
        for (const auto& candidate : model.projects)
          if (candidate.id.view() == params.project_id)
            return candidate.deleted_at ? std::nullopt : std::optional(candidate);
        return std::nullopt;
      });
  if (!project) co_return std::unexpected(project_not_found_error());
  auto selection = choose_model_selection(params, *project, models);
  if (!selection) co_return std::unexpected(std::move(selection).error());

  // A title of nothing but white space trims to empty and is treated as not given. The title then
  // comes from the text and is sent as the seed too; a title from the caller leaves the seed null.
  std::string title;
  if (params.title) title = std::string(support::trim_unicode_white_space(*params.title));
  Json title_seed = nullptr;
  if (title.empty()) {
    title = title_from_text(params.text);
    title_seed = title;
  }
  // Read once, so the thread and its first turn carry the same time.
  const std::string created_at = core::now_iso();
  // Used in both the thread and the turn, so it is copied into each and not moved.
  const Json selection_json = c::value_tree(*selection);
  Json origin = {{"kind", "tamberlyn"}, {"clientMessageId", params.client_message_id}};
  // The thread's creation travels inside the turn command, so one dispatch brings both the thread
  // and its first message.
  Json bootstrap = {{"createThread", Json{{"projectId", params.project_id},
                                           {"title", title},
                                           {"modelSelection", selection_json},
                                           {"runtimeMode", "full-access"},
                                           {"interactionMode", "default"},
                                           {"branch", nullptr},
                                           {"worktreePath", nullptr},
                                           {"createdAt", created_at},
                                           {"origin", std::move(origin)}}}};
  // Message "m1" for thread "t1" gives the command id "m1:t1". A retry builds the same id although
  // its time differs, and the same message id in another thread gives a different one.
  Json command = {{"type", "thread.turn.start"},
                  {"commandId", *message_id + ":" + *thread_id},
                  {"threadId", *thread_id},
                  {"message", user_message(*message_id, params.text)},
                  {"modelSelection", selection_json},
                  {"titleSeed", std::move(title_seed)},
                  {"runtimeMode", "full-access"},
                  {"interactionMode", "default"},
                  {"bootstrap", std::move(bootstrap)},
                  {"createdAt", created_at}};
  if (auto sent = co_await run_dispatch_command(state, std::move(command)); !sent)
    co_return std::unexpected(std::move(sent).error());
  // The first message starts a turn of its own.
  steered_cache_put(*state, *thread_id, *message_id, false);

  // Loaded after the dispatch, so the answer shows the thread as the command left it.
  auto thread = co_await load_integration_thread(state, *thread_id);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  co_return Json{{"messageId", *message_id}, {"thread", build_thread_detail_view(*thread, models)}};
}

// Needs no models, because the command carries no selection.
asio::awaitable<CallResult> integration_send_message(StatePtr state, SendMessageParams params) {
  auto thread_id = parse_thread_id_param(params.thread_id);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  if (support::is_blank(params.text)) co_return std::unexpected(invalid_request_error("text must not be empty"));
  auto message_id = validate_client_message_id(params.client_message_id);
  if (!message_id) co_return std::unexpected(std::move(message_id).error());

  // One query reads the message test, the working state and both modes, so they describe the same
  // moment.
  auto target = co_await async_run_read_model_query(
      state->runtime, [&](const c::OrchestrationReadModel& model) -> std::optional<MessageTarget> {
        const c::OrchestrationThread* thread = core::find_thread(model, *thread_id);
        if (!thread || thread->deleted_at) return std::nullopt;
        // Decided before the command goes: a message sent while a turn runs joins that turn.
        return MessageTarget{has_message(*thread, *message_id), integration_thread_working(*thread),
                             thread->runtime_mode, thread->interaction_mode};
      });
  // Missing and deleted threads get the same error.
  if (!target) co_return std::unexpected(thread_not_found_error());
  // A repeated call answers from the cache. The thread may have begun or ended a turn since the
  // first call, so working it out again could give another answer.
  if (target->has_message)
    co_return Json{{"messageId", *message_id}, {"steered", steered_cache_get(*state, *thread_id, *message_id)}};

  // The modes come from the thread, unlike the fixed ones that createThread sends, so a thread in
  // plan mode stays in it.
  Json command = {{"type", "thread.turn.start"},
                  {"commandId", *message_id + ":" + *thread_id},
                  {"threadId", *thread_id},
                  {"message", user_message(*message_id, params.text)},
                  {"runtimeMode", c::encode_runtime_mode_value(target->runtime_mode)},
                  {"interactionMode", target->interaction_mode == c::ProviderInteractionMode::Plan ? "plan" : "default"},
                  {"createdAt", core::now_iso()}};
  if (auto sent = co_await run_dispatch_command(state, std::move(command)); !sent)
    co_return std::unexpected(std::move(sent).error());
  // Stored once the dispatch has succeeded, so a refused message leaves no entry and a later retry
  // can repeat this answer.
  steered_cache_put(*state, *thread_id, *message_id, target->steered);
  co_return Json{{"messageId", *message_id}, {"steered", target->steered}};
}

}  // namespace kavri::server::integration
