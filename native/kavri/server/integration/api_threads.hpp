// What the integration methods read of a thread: whether it works, whether it is settled, its open requests
// and the lookup of one request by id, and the copy of a thread taken under the engine lock.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/integration/requests.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::integration {

using contracts::OrchestrationThread;

// A session starting or running, or a latest turn still running.
bool integration_thread_working(const OrchestrationThread& thread);
// The stored settled state: the override when set, else whether it was settled at some time.
bool integration_thread_settled(const OrchestrationThread& thread);

// The unanswered requests of the current turn, in log order; none unless the session is starting or running.
std::vector<OpenRequest> open_pending_requests(const OrchestrationThread& thread);

struct RequestLookup {
  enum class Kind { open, resolved, not_found };
  Kind kind = Kind::not_found;
  const contracts::OrchestrationThreadActivity* asked = nullptr;     // open; resolved when found
  const contracts::OrchestrationThreadActivity* resolving = nullptr; // resolved
};
RequestLookup find_thread_request(const OrchestrationThread& thread, RequestFamily family,
                                  std::string_view request_id);

// A thread's project id and the folders its tool summaries are relative to: its worktree, then its project's
// folder when the project exists. None when the read model has no such thread (deleted ones included).
struct ThreadContextLookup {
  std::string project_id;
  std::vector<std::string> roots;
};
std::optional<ThreadContextLookup> thread_context_in(const contracts::OrchestrationReadModel& model,
                                                    std::string_view thread_id);
support::async::Awaitable<std::optional<ThreadContextLookup>> lookup_thread_context(std::shared_ptr<AppState> state,
                                                                                   std::string thread_id);

// A copy of the live thread, read under the engine lock; "Thread not found." when missing or deleted.
support::async::Awaitable<std::expected<OrchestrationThread, RpcError>> load_integration_thread(
    std::shared_ptr<AppState> state, std::string thread_id);

}  // namespace kavri::server::integration
