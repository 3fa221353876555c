/*
 * Lets a client have the server replace its own program, either as a plain method call or as a
 * stream with progress. Both ways go through `update_server`, which refuses early if key or feed
 * is missing, claims a process-wide flag, runs the blocking work away from the coroutine and,
 * after an installation, starts a timer that ends the process. The installed program's path stays
 * in a global behind a mutex, where other code can ask for it. `install_self_update` connects all
 * this to the application's hooks.
 */
#include "kavri/host/self_update_methods.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/support/async/blocking_async.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::host {

namespace asio = boost::asio;
using server::RpcErrorCode;
using server::methods::MethodResult;
using server::methods::rpc_error;
using support::Json;

namespace {

// Two updates would race for the same program file.
std::atomic<bool> g_update_running{false};

// Guards `g_installed`, which stays empty until an update has been installed in this process.
std::mutex g_installed_mutex;
std::optional<std::filesystem::path> g_installed;

// Claims the flag for as long as the object lives. It cannot be copied, since a second destructor
// would give up the claim too early.
class RunningUpdate {
 public:
  // `exchange` reads and sets in one step: the first caller gets false and holds the claim, a
  // second gets true and does not. A separate load and store could let both in.
  RunningUpdate() : held_(!g_update_running.exchange(true)) {}
  ~RunningUpdate() {
    // A refused request must leave the flag alone, or it would release the claim of the update
    // still running.
    if (held_) g_update_running.store(false);
  }
  RunningUpdate(const RunningUpdate&) = delete;
  RunningUpdate& operator=(const RunningUpdate&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// The environment variable wins over the setup, and one that is set but empty counts as not set.
std::optional<std::string> feed_base_url(const SelfUpdateSetup& setup) {
  const char* set = std::getenv("KAVRICODE_RELEASE_FEED_URL");
  if (set && *set) return std::string(set);
  if (!setup.feed_base_url.empty()) return setup.feed_base_url;
  return std::nullopt;
}

// The reason both methods refuse before any request, if there is one.
std::optional<std::string> refusal(const SelfUpdateSetup& setup) {
  if (setup.trust.empty()) return "this build has no release key; self-update is off";
  if (!feed_base_url(setup)) return "no release feed is set (KAVRICODE_RELEASE_FEED_URL)";
  return std::nullopt;
}

void schedule_exit(asio::any_io_executor executor, std::shared_ptr<const SelfUpdateSetup> setup,
                   std::filesystem::path installed) {
  {
    // The path is stored before the timer exists, so it can be read by the time the process is
    // told to end.
    std::lock_guard lock(g_installed_mutex);
    g_installed = std::move(installed);
  }
  // The handler holds the timer that it waits on. Without that reference the timer would be
  // destroyed at the end of this function, which cancels the wait and calls the handler early.
  auto timer = std::make_shared<asio::steady_timer>(executor, setup->exit_delay);
  timer->async_wait([timer, setup](const boost::system::error_code&) {
    if (setup->end_process) {
      setup->end_process();
    } else {
      std::raise(SIGTERM);
    }
  });
}

Json answer(std::string target_version) { return Json{{"targetVersion", std::move(target_version)}, {"method", "respawn"}}; }

}  // namespace

asio::awaitable<MethodResult> update_server(Json params, std::shared_ptr<const SelfUpdateSetup> setup) {
  // Required, but not passed on: the settings below do not carry it, so it does not choose which
  // release is installed.
  auto target = server::methods::require_str_param(params, "targetVersion");
  if (!target) co_return std::unexpected(target.error());
  if (auto reason = refusal(*setup)) co_return std::unexpected(rpc_error(RpcErrorCode::rejected, *reason));
  // Part of the coroutine's frame, so the claim lasts across the wait below and is dropped on
  // whichever `co_return` is taken.
  RunningUpdate running;
  if (!running.held()) co_return std::unexpected(rpc_error(RpcErrorCode::rejected, "a server update is already running"));

  // The address can be dereferenced because `refusal` has already turned away a setup without one.
  SelfUpdateSettings settings{ReleaseFeed{*feed_base_url(*setup)}, setup->trust, setup->current_version, setup->limits,
                              setup->program_path, setup->program_names};
  std::expected<HostUpdateOutcome, std::string> outcome;
  try {
    // The settings move into the closure, so the worker reads its own copy and nothing of this
    // frame.
    auto task = support::async::run_blocking([settings = std::move(settings)] { return server_self_update_task(settings); });
    outcome = co_await std::move(task);
  } catch (...) {
    // An exception is an internal error; a failure that the task returns as text is a rejection,
    // handled next.
    co_return std::unexpected(server::methods::internal_rpc_error(std::current_exception()));
  }
  if (!outcome) co_return std::unexpected(rpc_error(RpcErrorCode::rejected, outcome.error()));
  if (const auto* updated = std::get_if<Updated>(&*outcome)) {
    auto executor = co_await asio::this_coro::executor;
    // Started before the answer is returned, so `exit_delay` is the time the answer has to reach
    // the client.
    schedule_exit(executor, setup, updated->program_path);
    co_return answer(updated->to_version);
  }
  // Nothing newer (the version asked for may be older): no restart is coming, so no "respawn".
  const auto& current = std::get<UpToDate>(*outcome).current_version;
  co_return std::unexpected(
      rpc_error(RpcErrorCode::rejected, "kavri " + current + " is the newest release; nothing was installed"));
}

std::optional<std::filesystem::path> installed_program() {
  // The copy is made under the lock, so the caller gets a path that no later update can change.
  std::lock_guard lock(g_installed_mutex);
  return g_installed;
}

// A successful stream is downloading, installing, complete. A failed one is downloading and then
// the error, with neither of the other two items.
asio::awaitable<void> run_update_server_with_progress(Json params, std::shared_ptr<const SelfUpdateSetup> setup,
                                                      server::streams::StreamSink sink) {
  // A client that went away changes nothing: the update runs to its end either way.
  auto downloading = server::streams::send_item(sink, Json{{"type", "progress"}, {"stage", "downloading"}});
  co_await std::move(downloading);
  auto updating = update_server(std::move(params), std::move(setup));
  MethodResult result = co_await std::move(updating);
  if (!result) {
    // The sink is moved away here because the error is the last thing sent.
    auto failing = server::streams::send_final_error(std::move(sink), std::move(result.error()));
    co_await std::move(failing);
    co_return;
  }
  auto installing = server::streams::send_item(sink, Json{{"type", "progress"}, {"stage", "installing"}});
  co_await std::move(installing);
  auto completing = server::streams::send_item(sink, Json{{"type", "complete"}, {"result", std::move(*result)}});
  co_await std::move(completing);
}

void install_self_update(server::AppState& state, SelfUpdateSetup setup) {
  // One constant setup for both hooks; each coroutine holds a reference of its own, so the setup
  // outlives any update in progress.
  auto shared = std::make_shared<const SelfUpdateSetup>(std::move(setup));
  server::methods::extend_method_hooks(state, [shared](server::methods::MethodHooks& hooks) {
    // The earlier hook is captured before it is replaced, which makes a chain: this one answers
    // its own method and hands the rest on. The captures belong to the closure and not to the
    // coroutine's frame, so the stored hook has to outlive the calls it started.
    hooks.update_method = [shared, before = hooks.update_method](std::shared_ptr<server::AppState> state,
                                                                 std::string method,
                                                                 Json params) -> asio::awaitable<MethodResult> {
      if (method == "server.updateServer") {
        auto updating = update_server(std::move(params), shared);
        co_return co_await std::move(updating);
      }
      // With no earlier hook there is nobody to pass the call to, and calling an empty function
      // would throw.
      if (!before) co_return std::unexpected(server::methods::method_not_available(method));
      auto passing = before(std::move(state), std::move(method), std::move(params));
      co_return co_await std::move(passing);
    };
  });
  server::streams::extend_stream_hooks(state, [shared](server::streams::StreamHooks& hooks) {
    // Set outright, with no earlier hook kept: state and method name are ignored, and a call goes
    // straight to the update stream.
    hooks.server_update_stream = [shared](std::shared_ptr<server::AppState>, std::string, Json params,
                                          server::streams::StreamSink sink) -> asio::awaitable<void> {
      auto running = run_update_server_with_progress(std::move(params), shared, std::move(sink));
      co_await std::move(running);
    };
  });
}

}  // namespace kavri::host
