/*
 * Re-reads the Claude and Codex model lists in the background and publishes the providers when a
 * text summary of those lists differs from the last one stored. The loop works in passes:
 * fingerprint the two program files, refresh what is due, then sleep. Blocking work goes through
 * run_blocking, and the results meet in CatalogServices, whose stored fingerprint and Codex demand
 * are shared with refreshes a user asks for. Ordinary failures are dropped step by step, while a
 * cancellation passes through and ends the coroutine.
 */
#include "kavri/server/catalog/catalog_refresh.hpp"

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/wait_async.hpp"
#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/catalog/codex_live.hpp"
#include "kavri/server/config/server_config.hpp"
#include "kavri/server/runtime/search_path.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::server::catalog {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using support::Json;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view kCatalogRefreshTarget = "kavri_server::catalog_refresh";

// Gives a pointer into `object`, so it is valid only while that JSON lives unchanged. A missing
// key and a value that is not text both give null.
const std::string* refresh_text(const Json& object, std::string_view key) {
  const Json* value = support::find_member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Adds "|id=current/count" for each descriptor, such as "|effort=high/2". Missing parts leave
// their separators in place, and the count is left out when `options` is not an array.
void append_descriptors(std::string& out, const Json& model) {
  const Json* capabilities = support::find_member(model, "capabilities");
  const Json* descriptors = capabilities ? support::find_member(*capabilities, "optionDescriptors") : nullptr;
  if (!descriptors || !descriptors->is_array()) return;
  for (const Json& descriptor : *descriptors) {
    out += '|';
    if (const std::string* id = refresh_text(descriptor, "id")) out += *id;
    out += '=';
    if (const std::string* current = refresh_text(descriptor, "currentValue")) out += *current;
    out += '/';
    if (const Json* options = support::find_member(descriptor, "options"); options && options->is_array())
      out += std::to_string(options->size());
  }
}

// Asio reports a cancelled operation as operation_aborted; this is what tells a stop from an
// ordinary failure.
bool is_cancellation(const boost::system::system_error& e) { return e.code() == asio::error::operation_aborted; }

// Runs one step of the refresh; its failure is dropped (each catalog logs its own), a stop is not.
template <class T>
asio::awaitable<void> run_refresh_step(asio::awaitable<T> step) {
  try {
    co_await std::move(step);
  } catch (const boost::system::system_error& e) {
    // Swallowing this would let the refresh loop carry on after it was told to stop.
    if (is_cancellation(e)) throw;
  } catch (const std::exception&) {
  }
}

asio::awaitable<void> load_claude_on_pool(CatalogServices& services, fs::path state_dir, bool force) {
  auto job = [&services, state_dir = std::move(state_dir), force] {
    try {
      refresh_claude_catalog(services.claude, state_dir, force, services.claude_source);
    } catch (const std::exception&) {
      // dropped, as a failed load is
    }
  };
  auto loading = support::async::run_blocking(std::move(job));
  co_await std::move(loading);
}

asio::awaitable<void> load_codex_on_pool(CatalogServices& services, fs::path state_dir) {
  auto loading = support::async::run_blocking([&services, &state_dir] { load_codex_catalog_from_disk(services.codex, state_dir); });
  co_await std::move(loading);
}

}  // namespace

// The comparison and the store happen under one lock, so two refreshes that finish together with
// the same fingerprint cannot both get true. An empty `last_` differs from any text, even "",
// which is why the first call gives true.
bool PublishedProviders::replace_if_changed(std::string fingerprint) {
  std::lock_guard lock(mutex_);
  if (last_ && *last_ == fingerprint) return false;
  last_ = std::move(fingerprint);
  return true;
}

// Each provider becomes "id{...}" and each model inside it "slug|name", then "|legacy" if marked,
// its descriptors and ";". One provider with one model gives, for example,
// "codex{a|A|effort=high/2;}". The order of providers and models counts, so a reordered list is a
// changed one.
std::string provider_models_fingerprint(const Json& providers) {
  std::string out;
  if (!providers.is_array()) return out;
  for (const Json& provider : providers) {
    if (const std::string* id = refresh_text(provider, "instanceId")) out += *id;
    out += '{';
    if (const Json* models = support::find_member(provider, "models"); models && models->is_array()) {
      for (const Json& model : *models) {
        if (const std::string* slug = refresh_text(model, "slug")) out += *slug;
        out += '|';
        if (const std::string* name = refresh_text(model, "name")) out += *name;
        // Only a JSON true marks a model as legacy; a text such as "yes" is ignored.
        if (const Json* legacy = support::find_member(model, "isLegacy"); legacy && legacy->is_boolean() && legacy->get<bool>())
          out += "|legacy";
        append_descriptors(out, model);
        out += ';';
      }
    }
    out += '}';
  }
  return out;
}

std::string cli_fingerprint(const std::optional<fs::path>& program) {
  if (!program) return {};
  std::error_code ec;
  // Resolving symbolic links makes a link that now points to another file show up as a change,
  // even if size and time happen to match.
  fs::path resolved = fs::canonical(*program, ec);
  // A path that cannot be resolved is kept as given. For a file that is gone, stat fails as well
  // and the result is "<path>:0:0", which still differs from the empty text for no program.
  if (ec) resolved = *program;
  struct stat info{};
  long long size = 0;
  long long modified = 0;
  if (::stat(resolved.c_str(), &info) == 0) {
    size = static_cast<long long>(info.st_size);
    modified = info.st_mtim.tv_sec > 0 ? static_cast<long long>(info.st_mtim.tv_sec) : 0;
  }
  return resolved.string() + ":" + std::to_string(size) + ":" + std::to_string(modified);
}

AgentProgramFingerprints agent_program_fingerprints() {
  // The search path is walked anew on each call, so a program that was installed, removed or is
  // now found in another directory also counts as changed.
  return {cli_fingerprint(find_executable("claude")), cli_fingerprint(find_executable("codex"))};
}

// `walk.next` moves past an element before its slug is tested, so each call resumes after the last
// element looked at. With slugs "a", then three elements without a text slug, then "b", the calls
// give "a" (next = 1), "b" (next = 5) and nullopt.
std::optional<std::string> next_model_slug(ModelSlugWalk& walk) {
  if (!walk.models || !walk.models->is_array()) return std::nullopt;
  while (walk.next < walk.models->size())
    if (const std::string* slug = refresh_text((*walk.models)[walk.next++], "slug")) return *slug;
  return std::nullopt;
}

asio::awaitable<Json> build_providers(std::shared_ptr<AppState> state, CatalogServices& services) {
  // The configuration asks the agent programs for their versions: off the runtime threads.
  auto build = [state, &services] {
    // False keeps this build from counting as an ask for the Codex list; otherwise the task's own
    // republish would start live listings that no client wanted.
    const config::ProviderCatalogs catalogs = provider_catalogs(services, false);
    config::ServerConfigEnvironment env;
    env.catalogs = &catalogs;
    Json document = config::build_server_config(state->config, env);
    auto found = document.find("providers");
    return found == document.end() ? Json(nullptr) : std::move(*found);
  };
  auto building = support::async::run_blocking(std::move(build));
  Json providers = co_await std::move(building);
  co_return providers;
}

void publish_providers(const AppState& state, Json providers) {
  Json payload = Json::object();
  payload["providers"] = std::move(providers);
  publish_server_config_event(state, "providerStatuses", std::move(payload));
}

asio::awaitable<bool> republish_providers(std::shared_ptr<AppState> state, CatalogServices& services) {
  auto building = build_providers(state, services);
  Json providers = co_await std::move(building);
  // The fingerprint is taken while `providers` is still whole; the move into publish_providers
  // comes after it.
  if (!services.published.replace_if_changed(provider_models_fingerprint(providers))) co_return false;
  support::log::info(kCatalogRefreshTarget, "provider model lists changed; republishing providers");
  publish_providers(*state, std::move(providers));
  co_return true;
}

namespace {

// The Codex listing of a full refresh: none (nothing to wait for) while nobody has asked for the list.
asio::awaitable<void> list_codex_if_asked(CatalogServices& services, fs::path state_dir) {
  if (!services.codex_demand.asked()) co_return;
  auto listing = run_refresh_step(refresh_codex_catalog_live(services, std::move(state_dir)));
  co_await std::move(listing);
}

// A full refresh: the Claude catalog re-read, the Codex list asked for when someone has asked for it, then a
// republish.
asio::awaitable<void> refresh_models(std::shared_ptr<AppState> state, CatalogServices& services) {
  const fs::path state_dir = state->config.state_dir;
  auto executor = co_await asio::this_coro::executor;
  // With `deferred`, neither coroutine starts here. Both are launched by async_wait on the group
  // below and run side by side on this coroutine's executor.
  auto claude = asio::co_spawn(executor, load_claude_on_pool(services, state_dir, true), asio::deferred);
  auto codex = asio::co_spawn(executor, list_codex_if_asked(services, state_dir), asio::deferred);
  auto both = asio::experimental::make_parallel_group(std::move(claude), std::move(codex));
  auto waiting = both.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  // Waiting for all means a failure on one side does not cancel the other. The group hands
  // failures back as exception pointers instead of throwing them, so they have to be looked at by
  // hand.
  auto [order, claude_error, codex_error] = co_await std::move(waiting);
  (void)order;
  for (const std::exception_ptr& error : {claude_error, codex_error})
    if (error) {
      // A cancellation is thrown on and skips the republish. Any other standard exception is
      // dropped, and the republish goes ahead with what the catalogs hold.
      try {
        std::rethrow_exception(error);
      } catch (const boost::system::system_error& e) {
        if (is_cancellation(e)) throw;
      } catch (const std::exception&) {
      }
    }
  auto publishing = run_refresh_step(republish_providers(state, services));
  co_await std::move(publishing);
}

// The live Codex listing and a republish, outside the full refresh.
asio::awaitable<void> list_codex_and_republish(std::shared_ptr<AppState> state, CatalogServices& services) {
  auto listing = run_refresh_step(refresh_codex_catalog_live(services, state->config.state_dir));
  co_await std::move(listing);
  auto publishing = run_refresh_step(republish_providers(state, services));
  co_await std::move(publishing);
}

}  // namespace

asio::awaitable<void> refresh_provider_models(std::shared_ptr<AppState> state, CatalogServices& services) {
  // This has to come before the refresh, because list_codex_if_asked returns at once while the
  // demand is unset.
  services.codex_demand.ask();  // asked for by a user: the Codex list is read too
  auto refreshing = refresh_models(std::move(state), services);
  co_await std::move(refreshing);
}

asio::awaitable<void> catalog_refresh_loop(std::shared_ptr<AppState> state, CatalogServices& services) {
  const auto& timers = support::process::default_timers();
  const fs::path state_dir = state->config.state_dir;
  // Start-up: the Claude catalog from a fresh cache when there is one, the Codex catalog from disk, and a
  // first republish, which always publishes.
  auto claude_start = run_refresh_step(load_claude_on_pool(services, state_dir, false));
  co_await std::move(claude_start);
  auto codex_start = run_refresh_step(load_codex_on_pool(services, state_dir));
  co_await std::move(codex_start);
  auto first_publish = run_refresh_step(republish_providers(state, services));
  co_await std::move(first_publish);

  // Empty until the first full refresh has run; after that, the time at which the latest one
  // ended.
  std::optional<support::process::TimerSource::Instant> last_full;
  std::string previous_claude;
  std::string previous_codex;
  bool full_due = true;
  bool codex_listed = false;  // a live Codex listing ran since the list was asked for
  const CodexListingDemand& demand = services.codex_demand;
  for (;;) {
    // The files are fingerprinted before the lists are read, so a program replaced during the read
    // differs on the next pass and is picked up then.
    auto fingerprinting = support::async::run_blocking(&agent_program_fingerprints);
    AgentProgramFingerprints prints = co_await std::move(fingerprinting);
    std::string& claude = prints.claude;
    std::string& codex = prints.codex;
    if (full_due) {
      // Sampled before the refresh starts: an ask that arrives halfway may have missed the listing
      // inside it. `codex_listed` then stays false, and the check further down runs the listing.
      const bool asked = demand.asked();
      auto full = run_refresh_step(refresh_models(state, services));
      co_await std::move(full);
      codex_listed = codex_listed || asked;
      last_full = timers.now();
      full_due = false;
    } else if (claude != previous_claude || codex != previous_codex) {
      support::log::info(kCatalogRefreshTarget, "a provider CLI changed on disk; re-reading its model list");
      // A changed `claude` alone skips the live listing, but the republish below still rebuilds
      // the providers, whose Claude models depend on the program's version.
      if (codex != previous_codex && demand.asked()) {
        auto listing = run_refresh_step(refresh_codex_catalog_live(services, state_dir));
        co_await std::move(listing);
        codex_listed = true;
      }
      auto publishing = run_refresh_step(republish_providers(state, services));
      co_await std::move(publishing);
    }
    previous_claude = std::move(claude);
    previous_codex = std::move(codex);
    // The version is read before the ask is looked at: an ask that comes later ends the wait below.
    const std::uint64_t seen = demand.changed().version();
    // Catches an ask made during this pass or one that ended the last wait. The flag is set even
    // if the listing failed, so the next try comes with a changed `codex` file or a full refresh.
    if (!codex_listed && demand.asked()) {
      auto listing = list_codex_and_republish(state, services);
      co_await std::move(listing);
      codex_listed = true;
    }
    if (codex_listed) {
      auto sleeping = timers.sleep_for(services.refresh_periods.pass);
      co_await std::move(sleeping);
    } else {
      // The first side to finish cancels the other. Index 0 means the pass period ran out, index 1
      // that the demand changed.
      auto waiting = timers.sleep_for(services.refresh_periods.pass) ||
                     support::async::async_wait_changed(demand.changed(), seen, asio::use_awaitable);
      auto woke = co_await std::move(waiting);
      if (woke.index() == 1) continue;  // asked for: listed on this pass's way to sleep, without waiting it out
    }
    // Monotonic time: a wall clock set back or forward changes nothing here.
    if (last_full && timers.now() - *last_full >= services.refresh_periods.full) full_due = true;
  }
}

// The strand keeps the loop and the coroutines it spawns on its executor from running at the same
// time, even when several threads run that executor. `state` is kept alive by the task, but
// `services` is held by reference and must outlive it.
void spawn_catalog_refresh(asio::any_io_executor executor, std::shared_ptr<AppState> state, CatalogServices& services) {
  asio::co_spawn(asio::make_strand(executor), catalog_refresh_loop(std::move(state), services), asio::detached);
}

}  // namespace kavri::server::catalog
