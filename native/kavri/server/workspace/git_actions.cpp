/*
 * Connects RPC calls to the git action bodies passed in. A pull-request call checks its parameters
 * on the coroutine, then confines the folder and runs the blocking body on the child-process pool.
 * A stacked action runs as a separate task that writes events to a bounded queue, while the relay
 * reads them and sends them to the client. The queue's end tells the relay that the action is
 * over.
 */
#include "kavri/server/workspace/git_actions.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/project_directory.hpp"
#include "kavri/server/workspace/worktree.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::workspace {

namespace asio = boost::asio;
using methods::optional_str_param;
using methods::require_str_param;
using support::Json;

namespace {

// True only for Asio's operation_aborted, the error a cancelled wait throws; other exceptions are
// real failures.
bool is_git_action_cancellation(const std::exception& e) {
  const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
  return system && system->code() == asio::error::operation_aborted;
}

}  // namespace

asio::awaitable<GitActionResult> resolve_pull_request(std::shared_ptr<AppState> state,
                                                      methods::CallerPrincipal caller, std::string method, Json params,
                                                      GitActionBodies bodies) {
  auto cwd = require_str_param(params, "cwd");
  if (!cwd) co_return std::unexpected(std::move(cwd.error()));
  auto reference = require_str_param(params, "reference");
  if (!reference) co_return std::unexpected(std::move(reference.error()));
  PullRequestJob job{.method = method,
                     .cwd = std::string(*cwd),
                     .reference = std::string(*reference),
                     .mode = std::string(optional_str_param(params, "mode").value_or("local")),
                     .worktrees_root = worktrees_root(state->config.state_dir)};
  auto task = [state, job = std::move(job), body = std::move(bodies.resolve_pull_request_task),
               other_client = !methods::called_by_owner(caller)]() mutable -> GitActionResult {
    // Must stay alive through both the folder check and the body, so it is made first inside the
    // task.
    const SecretFoldersHidden hidden(other_client);
    auto dir = resolve_project_directory(state->runtime, job.cwd);
    if (!dir) return std::unexpected(std::move(dir.error()));
    // Checked after the folder, so a bad cwd is reported even when there is no body.
    if (!body) return std::unexpected(methods::method_not_available(job.method));
    // From here the body sees the resolved folder, not the text the client sent.
    job.cwd = dir->string();
    return body(job);
  };
  try {
    auto running = support::async::run_child_process(std::move(task));
    co_return co_await std::move(running);
  } catch (const std::exception& e) {
    // Cancellation must go on to whoever stopped the call; turning it into an answer would hide
    // it.
    if (is_git_action_cancellation(e)) throw;
    co_return std::unexpected(methods::internal_rpc_error(std::current_exception()));
  } catch (...) {
    co_return std::unexpected(methods::internal_rpc_error(std::current_exception()));
  }
}

asio::awaitable<void> relay_git_action_stream(std::shared_ptr<AppState> state, methods::CallerPrincipal caller,
                                              Json params, streams::StreamSink sink, GitActionBodies bodies) {
  if (!bodies.run_stacked_git_action) {
    co_await streams::send_final_error(std::move(sink), methods::method_not_available("git.runStackedAction"));
    co_return;
  }
  auto [events, queue] = GitActionQueue::create(kGitActionQueueCapacity);
  auto executor = co_await asio::this_coro::executor;
  // The only sender moves into the action. If the relay kept one, the queue would stay open after
  // the action ended and the loop below would wait forever.
  const support::async::TaskHandle action = support::async::TaskHandle::spawn(
      executor, [body = std::move(bodies.run_stacked_git_action), state = std::move(state), caller = std::move(caller),
                 params = std::move(params), events = std::move(events)]() mutable -> asio::awaitable<void> {
        co_await body(std::move(state), std::move(caller), std::move(params), std::move(events));
      });

  bool client_gone = false;
  try {
    for (;;) {
      std::optional<streams::StreamItem> item = co_await queue.recv();
      if (!item) break;  // the action is done and every event was relayed
      // While a slow client holds up this send, events gather in the queue; once 32 wait, the
      // action is held back too.
      if (!co_await sink.send(std::move(*item))) {
        client_gone = true;
        break;
      }
    }
  } catch (...) {
    // This relay was stopped: the client cancelled the stream or went away.
    action.stop();
    queue.stop();
    throw;
  }
  if (client_gone) {
    // A refused send throws nothing, so the action has to be stopped here as well. After a normal
    // end there is nothing left to stop.
    action.stop();
    queue.stop();
  }
}

}  // namespace kavri::server::workspace
