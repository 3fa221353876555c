// Shared set-up of the Codex session tests: a server runtime in a private state directory holding one
// project and thread, a way to run coroutines on one io_context, and readers of what the runtime stored.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/async/blocking_async.hpp"

namespace kavri::provider::testing {

// Owns a runtime and an io_context that has no thread of its own: tasks on it advance only inside
// run and run_until, on the calling thread. Set-up steps that fail abort the process, so no test
// goes on with half a state.
class RuntimeFixture {
 public:
  RuntimeFixture() {
    // The state directory is made before the runtime is opened on it. The project dispatched below
    // is the one create_thread puts its threads in.
    std::filesystem::create_directories(dir_.path() / "state");
    auto runtime = server::open_server_runtime(dir_.path() / "state");
    if (!runtime) std::abort();
    runtime_ = std::move(*runtime);
    dispatch(server::testing::project_create("c-p1", "p1"));
  }

  // No pool thread may still be inside its hand-over to the fixture's context when it goes.
  ~RuntimeFixture() { static_cast<void>(support::async::drain_blocking_pools(std::chrono::seconds(20))); }
  RuntimeFixture(const RuntimeFixture&) = delete;
  RuntimeFixture& operator=(const RuntimeFixture&) = delete;

  server::ServerRuntime& runtime() { return runtime_; }
  boost::asio::io_context& io() { return io_; }

  void dispatch(const contracts::OrchestrationCommand& command) {
    auto result = server::dispatch_command(runtime_, command, contracts::OrchestrationActorKind::Server);
    if (!result) std::abort();
  }

  // The command id is derived from the thread, "c-t1" for "t1", so each thread is meant to be
  // created once per fixture. The mode given here replaces the one the helper filled in.
  void create_thread(const std::string& thread, contracts::RuntimeMode mode = contracts::RuntimeMode::FullAccess) {
    auto command = std::get<contracts::ThreadCreateCommand>(server::testing::thread_create("c-" + thread, thread, "p1"));
    command.runtime_mode = mode;
    dispatch(command);
  }

  void set_session(const std::string& thread, contracts::OrchestrationSessionStatus status,
                   std::optional<std::string> active_turn = std::nullopt,
                   contracts::RuntimeMode mode = contracts::RuntimeMode::Auto) {
    contracts::OrchestrationSession session;
    session.thread_id = contracts::ThreadId::trusted(thread);
    session.status = status;
    session.provider_name = "codex";
    session.provider_instance_id = contracts::ProviderInstanceId::trusted("codex");
    session.runtime_mode = mode;
    if (active_turn) session.active_turn_id = contracts::TurnId::trusted(*active_turn);
    session.updated_at = "2026-02-01T00:00:00.000Z";
    contracts::ThreadSessionSetCommand command;
    // The counter keeps ids distinct when one thread is set repeatedly: the first two calls for
    // "t1" send "set-t1-1" and "set-t1-2".
    command.command_id = contracts::CommandId::trusted("set-" + thread + "-" + std::to_string(++counter_));
    command.thread_id = session.thread_id;
    command.session = session;
    command.created_at = session.updated_at;
    dispatch(command);
  }

  std::optional<contracts::OrchestrationSession> session(const std::string& thread) {
    return server::run_read_model_query(runtime_, [&](const contracts::OrchestrationReadModel& model) {
      return server::query_thread_session(model, thread);
    });
  }

  // Copies the activities out inside the query, so the model reference isn't used after it. An
  // unknown thread gives an empty list, just like a thread without activities.
  std::vector<contracts::OrchestrationThreadActivity> activities(const std::string& thread) {
    return server::run_read_model_query(runtime_, [&](const contracts::OrchestrationReadModel& model) {
      const contracts::OrchestrationThread* found = core::find_thread(model, thread);
      return found ? found->activities : std::vector<contracts::OrchestrationThreadActivity>{};
    });
  }

  // Every stored event of the log, in order.
  std::vector<contracts::OrchestrationEvent> events() {
    auto all = server::fetch_events_after(runtime_, 0, 100000);
    if (!all) std::abort();
    return *all;
  }

  // Runs `op` on the fixture's io_context until it completes (other tasks run alongside).
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    // The future carries the result or the exception of the operation, and get rethrows the latter
    // in the test.
    auto done = boost::asio::co_spawn(io_, std::move(op), boost::asio::use_future);
    // An io_context that ran out of work stays stopped, and without the restart a second run would
    // execute nothing.
    io_.restart();
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      // Runs one handler at a time, so the loop ends soon after the operation completes and leaves
      // other tasks' handlers queued for the next run. Zero means that no handler ran, either
      // within 30 seconds or because no work is left.
      if (io_.run_one_for(std::chrono::seconds(30)) == 0) break;
    }
    return done.get();
  }

  // Lets other tasks run until `ready` holds or `limit` passes.
  template <class Pred>
  bool run_until(Pred ready, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    io_.restart();
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Waits at most 5 ms per step, so the condition is looked at again even when nothing happens
      // on this context. As it is tested before the deadline, one that already holds succeeds with
      // any limit.
      io_.run_one_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  // Declared first and so destroyed last, after the runtime that was opened in it. The io_context
  // comes after the runtime, so tasks left on it are destroyed while the runtime still exists.
  server::testing::TempDir dir_;
  server::ServerRuntime runtime_;
  boost::asio::io_context io_;
  int counter_ = 0;
};

}  // namespace kavri::provider::testing
