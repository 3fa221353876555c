/*
 * Answers both thread diff methods with one coroutine, which tells them apart by the method name.
 * It reads the parameters, finds the thread's folder through a read model query, and hands the git
 * work to a child-process job, so the coroutine is suspended while git runs. Bad parameters, an
 * unknown thread, a private folder and git's own errors come back as RPC errors; only a
 * cancellation leaves as an exception.
 */
#include "kavri/server/checkpoint/thread_diff_method.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/checkpoint/checkpoint_git.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/project_directory.hpp"

namespace kavri::server::checkpoint {

namespace asio = boost::asio;
namespace c = contracts;
using support::Json;

namespace {

// Asio reports a cancelled operation as a system_error carrying operation_aborted; any other
// exception type or code gives false and counts as a real failure.
bool is_diff_cancellation(const std::exception& e) {
  const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
  return system && system->code() == asio::error::operation_aborted;
}

}  // namespace

// The parameters are taken by value so that the coroutine frame owns them across both suspensions.
asio::awaitable<methods::MethodResult> get_full_thread_diff(std::shared_ptr<AppState> state,
                                                            methods::CallerPrincipal caller, std::string method,
                                                            Json params) {
  auto thread_text = methods::require_str_param(params, "threadId");
  if (!thread_text) co_return std::unexpected(std::move(thread_text.error()));
  const std::string thread_id(*thread_text);
  // Only a JSON number written as a non-negative integer is a count; anything else counts as 0.
  const std::uint64_t from =
      method == "orchestration.getFullThreadDiff" ? 0 : methods::optional_count_param(params, "fromTurnCount", 0);
  const std::uint64_t to = methods::optional_count_param(params, "toTurnCount", 0);
  const bool ignore_whitespace = methods::optional_bool_param(params, "ignoreWhitespace");

  // The lambda may capture thread_id by reference because the frame holds it until the query is
  // awaited. It returns a copy of the path, so nothing points into the model afterwards. A thread
  // whose project is gone is answered like an unknown thread.
  auto looking = async_run_read_model_query(
      state->runtime, [&thread_id](const c::OrchestrationReadModel& model) -> std::optional<std::string> {
        const c::OrchestrationThread* thread = core::find_thread(model, thread_id);
        if (!thread) return std::nullopt;
        const c::OrchestrationProject* project = core::find_project(model, thread->project_id.view());
        if (!project) return std::nullopt;
        // An empty worktree path counts as none and falls back to the project's root.
        return thread->worktree_path && !thread->worktree_path->empty() ? *thread->worktree_path
                                                                        : project->workspace_root;
      });
  std::optional<std::string> workspace = co_await std::move(looking);
  if (!workspace) co_return std::unexpected(methods::rpc_error(RpcErrorCode::not_found, "thread not found"));

  // One turn's diff runs from that turn's start, not from the turn before it: what the user changed between
  // the two is not the turn's.
  const bool one_turn = method != "orchestration.getFullThreadDiff" && to > 0 && from + 1 == to;
  // The job owns its copies of everything it needs and refers to nothing in the coroutine frame.
  auto job = [folder = std::move(*workspace), thread_id, from, to, one_turn, ignore_whitespace,
              other_client = !methods::called_by_owner(caller)]() -> std::expected<std::string, RpcError> {
    // Declared first so that it covers both the folder check and the git calls below.
    const workspace::SecretFoldersHidden hidden(other_client);
    if (workspace::would_be_private(folder)) return std::unexpected(not_a_project_directory(folder));
    // From 2 to 3 is one turn and starts at the base of turn 3; from 1 to 3 starts at checkpoint
    // 1.
    const std::string from_ref = one_turn ? turn_diff_base_ref(folder, thread_id, to) : checkpoint_ref_name(thread_id, from);
    auto diff = diff_checkpoint_patch(folder, from_ref, checkpoint_ref_name(thread_id, to), ignore_whitespace);
    if (!diff) return std::unexpected(methods::rpc_error(RpcErrorCode::rejected, diff.error().display()));
    return std::move(*diff);
  };
  std::expected<std::string, RpcError> diff;
  try {
    auto running = support::async::run_child_process(std::move(job));
    diff = co_await std::move(running);
  } catch (const std::exception& e) {
    // Rethrown so that a cancelled call unwinds instead of being answered as an internal error.
    if (is_diff_cancellation(e)) throw;
    co_return std::unexpected(methods::internal_rpc_error(std::current_exception()));
  }
  if (!diff) co_return std::unexpected(std::move(diff.error()));
  Json answer = Json::object();
  answer["threadId"] = thread_id;
  // The counts actually used, not those sent: the full diff reports 0 here whatever the caller
  // asked for.
  answer["fromTurnCount"] = from;
  answer["toTurnCount"] = to;
  answer["diff"] = std::move(*diff);
  co_return answer;
}

}  // namespace kavri::server::checkpoint
