/*
 * Serves an update request by running the provider's own updater as a child process and publishing
 * its state before and after. `update_provider_cli` checks the parameters, looks for the program,
 * publishes "running", awaits `run_updater` and publishes the final state, whose provider list is
 * also the answer. An updater that is missing, fails or runs too long still gives a normal answer
 * with the status "failed"; bad parameters give an error. The catalogs are held by reference
 * across the awaits, so they must outlive the call.
 */
#include "kavri/server/methods/provider_update_method.hpp"

#include <boost/asio/this_coro.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/catalog/catalog_refresh.hpp"
#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/runtime/search_path.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/collect.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace process = support::process;
using support::Json;

namespace {

constexpr std::string_view kProviderMethodsTarget = "kavri_server::methods::providers";

// The views point at string literals, so a copy stays valid across any suspension.
struct Updater {
  std::string_view program;
  std::string_view display_name;
  std::string_view command;
};

// The match is exact, without trimming. A driver not listed here has no updater, which the caller
// reports as `invalid_params`.
std::optional<Updater> updater_of(std::string_view provider) {
  if (provider == "claudeAgent") return Updater{"claude", "Claude Code", "claude update"};
  if (provider == "codex") return Updater{"codex", "Codex", "codex update"};
  return std::nullopt;
}

// Members that have nothing to tell yet are present as null rather than left out.
Json running_update_state() {
  Json state = Json::object();
  state["status"] = "running";
  state["startedAt"] = core::now_iso();
  state["finishedAt"] = nullptr;
  state["message"] = nullptr;
  state["output"] = nullptr;
  return state;
}

// The message is set only for "failed". The output is set once the program has run to its end,
// whatever its exit code, and is empty when it could not start or hit the limit.
struct UpdateOutcome {
  std::string status;
  std::optional<std::string> message;
  std::optional<std::string> output;
};

// Runs `program update` to its end or the time limit; the child's group ends with the handle.
asio::awaitable<UpdateOutcome> run_updater(const fs::path& program, const Updater& updater,
                                           std::chrono::seconds limit) {
  auto executor = co_await asio::this_coro::executor;
  process::Command command;
  command.program = program;
  command.args = {"update"};
  // An updater that asks a question reads end of file at once instead of waiting for input until
  // the limit.
  command.stdin_mode = process::Stdio::null;
  auto spawned = process::spawn(executor, command);
  if (!spawned)
    co_return UpdateOutcome{"failed", "Could not run " + program.string() + ": " + spawned.error().error.message(),
                            std::nullopt};
  // The child handle moves into the collector, so dropping this coroutine while it waits drops the
  // child as well.
  auto collecting = process::collect_child_output(std::move(*spawned), limit, process::default_timers());
  std::optional<process::CollectedRun> run = co_await std::move(collecting);
  // No result means that the limit passed; output read up to then is not reported. The limit is
  // told in whole minutes: 600 / 60 = 10.
  if (!run)
    co_return UpdateOutcome{"failed",
                            "The updater did not finish within " + std::to_string(limit.count() / 60) +
                                " minutes; run `" + std::string(updater.command) + "` yourself.",
                            std::nullopt};
  // Standard error follows the whole of standard output, not interleaved as it was written. The
  // bytes are made valid UTF-8 because they end up in JSON, whose serializer rejects anything
  // else.
  std::string output = process::to_valid_utf8(run->out + run->err);
  if (run->status.success()) co_return UpdateOutcome{"succeeded", std::nullopt, std::move(output)};
  // A child ended by a signal has no exit code, so the message then reads "exited with a signal."
  const std::string code = run->status.code ? std::to_string(*run->status.code) : "a signal";
  co_return UpdateOutcome{"failed", "`" + std::string(updater.command) + "` exited with " + code + ".", std::move(output)};
}

}  // namespace

// Builds the provider list anew and marks the matching entries in that copy, so the update state
// lasts only as long as this published list. The list returned is the one published, which lets a
// caller answer with exactly what the clients saw.
asio::awaitable<Json> publish_provider_update_state(std::shared_ptr<AppState> state, std::string driver,
                                                    Json update_state, catalog::CatalogServices& services) {
  // The pointer is copied, not moved, because `*state` is needed again for publishing.
  auto building = catalog::build_providers(state, services);
  Json providers = co_await std::move(building);
  if (providers.is_array())
    for (Json& entry : providers)
      if (const Json* kind = support::find_member(entry, "driver");
          kind && kind->is_string() && kind->get_ref<const std::string&>() == driver)
        entry["updateState"] = update_state;
  catalog::publish_providers(*state, providers);
  co_return providers;
}

asio::awaitable<MethodResult> update_provider_cli(Json params, std::shared_ptr<AppState> state,
                                                  ProviderUpdateOptions options) {
  catalog::CatalogServices& services = options.services ? *options.services : catalog::process_catalogs();
  const Json* given = find_param(params, "provider");
  if (!given || !given->is_string())
    co_return std::unexpected(rpc_error(RpcErrorCode::invalid_params, "provider is required"));
  // The name is taken as given: " codex" with a leading blank finds no updater, and "" gives the
  // message " has no updater".
  const std::string provider = given->get<std::string>();
  const auto updater = updater_of(provider);
  // Both parameter checks come before the first publish, so a refused request causes no event.
  if (!updater) co_return std::unexpected(rpc_error(RpcErrorCode::invalid_params, provider + " has no updater"));

  // The search touches the file system, so it runs as a blocking job; the job owns its copy of the
  // name.
  auto finding = support::async::run_blocking([name = std::string(updater->program)] { return find_executable(name); });
  const std::optional<fs::path> program = co_await std::move(finding);
  // Announced even when the program was not found, so clients see "running" before "failed" in
  // that case too. It is awaited before the updater starts, which keeps the events in order.
  auto announcing = publish_provider_update_state(state, provider, running_update_state(), services);
  co_await std::move(announcing);
  const std::string started_at = core::now_iso();

  UpdateOutcome outcome;
  // Nothing runs for a missing program, so the remembered update check stays as it is.
  if (!program) {
    outcome = {"failed", std::string(updater->display_name) + " is not installed on this machine.", std::nullopt};
  } else {
    auto running = run_updater(*program, *updater, options.limit);
    outcome = co_await std::move(running);
    // The next advisory asks the registry again, whatever the updater did.
    services.update_checks.invalidate_update_check(provider);
  }
  const Json final_state =
      updates::build_provider_update_result(started_at, outcome.status, outcome.message, outcome.output);
  if (outcome.status == "failed") {
    support::log::warn(kProviderMethodsTarget, "provider update failed",
                       {{"provider", provider}, {"message", outcome.message.value_or("")}});
  } else {
    support::log::info(kProviderMethodsTarget, "provider updated", {{"provider", provider}});
    // The models are read again only after a success, and before the final publish, so the last
    // list is built from the refreshed catalogs.
    auto refreshing = catalog::refresh_provider_models(state, services);
    co_await std::move(refreshing);
  }
  auto finishing = publish_provider_update_state(state, provider, final_state, services);
  Json providers = co_await std::move(finishing);
  Json answer = Json::object();
  answer["providers"] = std::move(providers);
  co_return answer;
}

MethodHandler provider_update_method(ProviderUpdateOptions options) {
  // The coroutine reads `options` from the closure and not from its own frame, so the handler must
  // outlive the calls it starts.
  return [options](std::shared_ptr<AppState> state, std::string method, Json params) -> asio::awaitable<MethodResult> {
    if (method != "server.updateProvider") co_return std::unexpected(method_not_available(method));
    auto updating = update_provider_cli(std::move(params), std::move(state), options);
    co_return co_await std::move(updating);
  };
}

// Sets two hooks and leaves the others alone. Default options mean the process's catalogs, the
// same ones that the refresh hook names, so an update and a refresh work on one set.
void add_provider_catalog_hooks(MethodHooks& hooks) {
  hooks.update_method = provider_update_method();
  hooks.refresh_provider_models = [](std::shared_ptr<AppState> state) -> asio::awaitable<void> {
    auto refreshing = catalog::refresh_provider_models(std::move(state), catalog::process_catalogs());
    co_await std::move(refreshing);
  };
}

}  // namespace kavri::server::methods
