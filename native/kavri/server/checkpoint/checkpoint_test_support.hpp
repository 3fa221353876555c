// For the checkpoint reactor's tests and benchmark: a real server state over a fresh store whose project
// lives in a git sandbox, the reactor running on its own thread, and scripted turns (turn start, session
// running, files written, session ready) dispatched through the central dispatch. No agent is involved.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kavri/server/checkpoint/checkpoint_reactor.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/store/engine/engine_error.hpp"

namespace kavri::server::checkpoint::testing {

namespace c = contracts;

// The reactor on a private io_context served by one thread; stopped and joined on destruction.
class ReactorThread {
 public:
  explicit ReactorThread(ServerRuntime runtime) : reactor_(new_checkpoint_reactor(std::move(runtime))) {
    task_ = spawn_checkpoint_reactor(io_.get_executor(), reactor_);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ReactorThread() {
    task_.stop();
    work_.reset();
    io_.stop();
    thread_.join();
  }
  ReactorThread(const ReactorThread&) = delete;
  ReactorThread& operator=(const ReactorThread&) = delete;

  boost::asio::io_context& io() { return io_; }
  const std::shared_ptr<CheckpointReactor>& reactor() const { return reactor_; }

  // Waits until the reactor has handled every event up to `sequence` (its commands dispatched, their events
  // folded); false after `limit`.
  bool wait_handled(std::uint64_t sequence, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (reactor_->last_handled.load() < sequence) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  boost::asio::io_context io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  std::shared_ptr<CheckpointReactor> reactor_;
  support::async::TaskHandle task_;
  std::thread thread_;
};

// Dispatches commands of one thread; each returns the sequence of its last event (0 and a test failure
// when the command is refused). With a reactor, a whole turn waits for the baseline before the agent's work,
// as the provider does by starting its session only then.
class ScriptedThread {
 public:
  ScriptedThread(ServerRuntime runtime, std::string thread_id, const ReactorThread* reactor = nullptr)
      : runtime_(std::move(runtime)), thread_(std::move(thread_id)), reactor_(reactor) {}

  std::uint64_t dispatch(const c::OrchestrationCommand& command) {
    auto result = dispatch_command(runtime_, command, c::OrchestrationActorKind::Client);
    if (!result) {
      ADD_FAILURE() << store::engine_error_display(result.error());
      return 0;
    }
    return static_cast<std::uint64_t>(result->sequence);
  }

  std::uint64_t create(std::optional<std::string> worktree_path = std::nullopt) {
    c::ThreadCreateCommand command{
        .command_id = next_id(),
        .thread_id = c::ThreadId::trusted(thread_),
        .project_id = c::ProjectId::trusted("p1"),
        .title = "Thread",
        .model_selection = {.instance_id = c::ProviderInstanceId::trusted("codex"), .model = "gpt-5", .options = std::nullopt},
        .runtime_mode = c::RuntimeMode::FullAccess,
        .interaction_mode = c::ProviderInteractionMode::Default,
        .branch = std::nullopt,
        .worktree_path = std::move(worktree_path),
        .created_at = "2026-02-01T00:00:00.000Z",
        .origin = std::nullopt};
    return dispatch(command);
  }

  std::uint64_t turn_start() {
    c::ClientThreadTurnStartCommand command;
    command.command_id = next_id();
    command.thread_id = c::ThreadId::trusted(thread_);
    command.message = {.message_id = c::MessageId::trusted("u-" + std::to_string(counter_)), .text = "go", .attachments = {}};
    command.runtime_mode = c::RuntimeMode::FullAccess;
    command.interaction_mode = c::ProviderInteractionMode::Default;
    command.created_at = "2026-02-02T00:00:00.000Z";
    return dispatch(command);
  }

  std::uint64_t session(c::OrchestrationSessionStatus status, std::optional<std::string> active_turn) {
    c::OrchestrationSession session{.thread_id = c::ThreadId::trusted(thread_),
                                    .status = status,
                                    .provider_name = std::string("codex"),
                                    .provider_instance_id = std::nullopt,
                                    .runtime_mode = c::RuntimeMode::FullAccess,
                                    .active_turn_id = active_turn ? std::optional(c::TurnId::trusted(*active_turn))
                                                                  : std::nullopt,
                                    .last_error = std::nullopt,
                                    .updated_at = "2026-02-02T00:00:01.000Z"};
    return dispatch(c::ThreadSessionSetCommand{.command_id = next_id(),
                                               .thread_id = c::ThreadId::trusted(thread_),
                                               .session = std::move(session),
                                               .created_at = "2026-02-02T00:00:01.000Z"});
  }

  std::uint64_t assistant_text(const std::string& message_id, const std::string& turn, const std::string& text) {
    dispatch(c::ThreadMessageAssistantDeltaCommand{.command_id = next_id(),
                                                   .thread_id = c::ThreadId::trusted(thread_),
                                                   .message_id = c::MessageId::trusted(message_id),
                                                   .delta = text,
                                                   .turn_id = c::TurnId::trusted(turn),
                                                   .created_at = "2026-02-02T00:00:02.000Z"});
    return dispatch(c::ThreadMessageAssistantCompleteCommand{.command_id = next_id(),
                                                             .thread_id = c::ThreadId::trusted(thread_),
                                                             .message_id = c::MessageId::trusted(message_id),
                                                             .turn_id = c::TurnId::trusted(turn),
                                                             .created_at = "2026-02-02T00:00:03.000Z"});
  }

  std::uint64_t revert(std::uint64_t turn_count) {
    return dispatch(c::ThreadCheckpointRevertCommand{.command_id = next_id(),
                                                     .thread_id = c::ThreadId::trusted(thread_),
                                                     .turn_count = turn_count,
                                                     .created_at = "2026-02-02T00:00:04.000Z"});
  }

  std::uint64_t remove() {
    return dispatch(c::ThreadDeleteCommand{.command_id = next_id(), .thread_id = c::ThreadId::trusted(thread_)});
  }

  // A whole turn: start, running `turn`, `edit` (the agent's work), ready; the sequence of the ready report.
  std::uint64_t run_turn(const std::string& turn, const std::function<void()>& edit) {
    const std::uint64_t started = turn_start();
    if (reactor_ && !reactor_->wait_handled(started)) ADD_FAILURE() << "the turn start was not handled";
    session(c::OrchestrationSessionStatus::Running, turn);
    edit();
    return session(c::OrchestrationSessionStatus::Ready, std::nullopt);
  }

  const std::string& id() const { return thread_; }

 private:
  c::CommandId next_id() { return c::CommandId::trusted("cmd-" + thread_ + "-" + std::to_string(++counter_)); }

  ServerRuntime runtime_;
  std::string thread_;
  const ReactorThread* reactor_;
  int counter_ = 0;
};

// The thread as the read model holds it now.
inline c::OrchestrationThread read_thread(const ServerRuntime& runtime, const std::string& thread_id) {
  return runtime.engine->with([&](CommandEngine& engine) {
    for (const auto& thread : engine.read_model.threads)
      if (thread.id.view() == thread_id) return thread;
    ADD_FAILURE() << "no thread " << thread_id;
    return c::OrchestrationThread{};
  });
}

}  // namespace kavri::server::checkpoint::testing
