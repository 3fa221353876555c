/*
 * Derives a thread's state from its session, latest turn and activity log, and fetches thread data
 * from the read model. Requests are not stored as open or closed: they are worked out by matching
 * requested and resolved activities on family and trimmed request id. The synchronous helpers work
 * on a thread or model the caller already holds, while the two coroutines run a query through the
 * runtime and hand back values that no longer depend on the model.
 */
#include "kavri/server/integration/api_threads.hpp"

#include <boost/asio/awaitable.hpp>

#include <set>
#include <string>
#include <utility>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/integration/api_error.hpp"
#include "kavri/server/integration/summary.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {

namespace c = contracts;

namespace {

// A thread without a session is not live, so a true result also means that thread.session may be
// dereferenced.
bool session_live(const OrchestrationThread& thread) {
  return thread.session && (thread.session->status == c::OrchestrationSessionStatus::Starting ||
                            thread.session->status == c::OrchestrationSessionStatus::Running);
}

// Ids are compared trimmed, so " r1 " in a payload matches "r1". A missing or blank id gives
// nullopt, which equals no request id, not even an empty one.
std::optional<std::string_view> request_id_of(const c::OrchestrationThreadActivity& activity) {
  const auto id = json_str_field(c::json_of(activity.payload), "requestId");
  if (!id) return std::nullopt;
  const std::string_view trimmed = support::trim_unicode_white_space(*id);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string_view requested_kind(RequestFamily family) {
  return family == RequestFamily::approval ? "approval.requested" : "user-input.requested";
}
std::string_view resolved_kind(RequestFamily family) {
  return family == RequestFamily::approval ? "approval.resolved" : "user-input.resolved";
}

}  // namespace

bool integration_thread_working(const OrchestrationThread& thread) {
  // A live session is enough, even before the thread has a latest turn.
  if (session_live(thread)) return true;
  return thread.latest_turn && thread.latest_turn->state == c::OrchestrationLatestTurnState::Running;
}

bool integration_thread_settled(const OrchestrationThread& thread) {
  // The override decides in both directions: any value other than Settled makes the thread
  // unsettled even when settled_at is set.
  if (thread.settled_override) return *thread.settled_override == c::SettledOverride::Settled;
  return thread.settled_at.has_value();
}

std::vector<OpenRequest> open_pending_requests(const OrchestrationThread& thread) {
  std::vector<OpenRequest> open;
  // Leaving here also protects the access to thread.session further down.
  if (!session_live(thread)) return open;
  // The whole log is read for resolutions before the scan starts, so the scan has the full set
  // from its first step. The key includes the family, so an approval and a user-input request with
  // the same id do not close each other.
  std::set<RequestKey> resolved;
  for (const auto& activity : thread.activities) {
    RequestFamily family;
    if (activity.kind == "approval.resolved") family = RequestFamily::approval;
    else if (activity.kind == "user-input.resolved") family = RequestFamily::user_input;
    else continue;
    if (auto id = request_id_of(activity)) resolved.emplace(family, std::string(*id));
  }
  std::optional<std::string> turn;
  if (thread.session->active_turn_id) turn = std::string(thread.session->active_turn_id->view());
  OpenRequestScan scan(thread.activities, resolved, std::move(turn));
  while (auto request = scan.next_open_request()) open.push_back(*request);
  return open;
}

RequestLookup find_thread_request(const OrchestrationThread& thread, RequestFamily family,
                                  std::string_view request_id) {
  // An open request wins. When the session is not live this list is empty, and the log below can
  // still yield a resolved one.
  for (const auto& request : open_pending_requests(thread)) {
    if (request.family != family) continue;
    if (request_id_of(*request.activity) == request_id) return {RequestLookup::Kind::open, request.activity, nullptr};
  }
  const auto& log = thread.activities;
  // Reading from the newest end means that an id resolved more than once reports its latest
  // resolution. The pointers lead into thread.activities, so the result must not outlive the
  // thread or a change to its log.
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (it->kind != resolved_kind(family) || request_id_of(*it) != request_id) continue;
    RequestLookup found{RequestLookup::Kind::resolved, nullptr, &*it};
    // The request is searched for from the end of the whole log. If no match is there, asked stays
    // null and the answer is still resolved.
    for (auto asked = log.rbegin(); asked != log.rend(); ++asked) {
      if (asked->kind == requested_kind(family) && request_id_of(*asked) == request_id) {
        found.asked = &*asked;
        break;
      }
    }
    return found;
  }
  return {};
}

boost::asio::awaitable<std::expected<OrchestrationThread, RpcError>> load_integration_thread(
    std::shared_ptr<AppState> state, std::string thread_id) {
  // The thread is copied inside the query because the found pointer refers to the model, which the
  // caller may not use once the query is over. Capturing thread_id by reference works since the
  // parameter lives in the coroutine frame across the co_await.
  auto copy = [&thread_id](const c::OrchestrationReadModel& model) -> std::optional<OrchestrationThread> {
    const OrchestrationThread* thread = core::find_thread(model, thread_id);
    if (!thread || thread->deleted_at) return std::nullopt;
    return *thread;
  };
  auto thread = co_await async_run_read_model_query(state->runtime, std::move(copy));
  // Missing and deleted threads both arrive as nullopt, so callers cannot tell them apart.
  if (!thread) co_return std::unexpected(thread_not_found_error());
  co_return std::move(*thread);
}

std::optional<ThreadContextLookup> thread_context_in(const c::OrchestrationReadModel& model,
                                                    std::string_view thread_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread) return std::nullopt;
  ThreadContextLookup context{thread->project_id.str(), {}};
  // The worktree comes first in the roots. With neither a worktree nor a known project the roots
  // stay empty, but the lookup still succeeds.
  if (thread->worktree_path) context.roots.push_back(*thread->worktree_path);
  if (const auto* project = core::find_project(model, thread->project_id.view()))
    context.roots.push_back(project->workspace_root);
  return context;
}

boost::asio::awaitable<std::optional<ThreadContextLookup>> lookup_thread_context(std::shared_ptr<AppState> state,
                                                                                std::string thread_id) {
  auto read = [&thread_id](const c::OrchestrationReadModel& model) { return thread_context_in(model, thread_id); };
  co_return co_await async_run_read_model_query(state->runtime, std::move(read));
}

}  // namespace kavri::server::integration
