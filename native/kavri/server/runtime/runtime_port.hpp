// The engine-lock operations through which code outside the dispatch reaches the store and the read
// model, and the read-model questions the provider side asks. Every answer is a copy: nothing that refers
// into the engine leaves the locked section.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/store/store/error.hpp"

namespace kavri::server {

// Engine-lock helpers.
store::StoreResult<std::vector<contracts::OrchestrationEvent>> fetch_events_after(const ServerRuntime& runtime,
                                                                                  std::int64_t after,
                                                                                  std::int64_t page_size);
struct ThreadEventsPage {
  std::int64_t head_sequence = 0;  // read first, under the same hold of the lock
  std::vector<contracts::OrchestrationEvent> events;
};
store::StoreResult<ThreadEventsPage> fetch_thread_events_after(const ServerRuntime& runtime, std::string_view thread_id,
                                                               std::int64_t after, std::int64_t page_size);
// The thread bound to an agent session; none when unknown, blank, or the read fails.
std::optional<std::string> lookup_provider_session_thread(const ServerRuntime& runtime, std::string_view provider_name,
                                                          std::string_view provider_session_id);

// Runtime port.
struct ProviderCursor {
  std::string provider_name;
  std::string provider_session_id;
  std::optional<std::string> resume_at;
  bool operator==(const ProviderCursor&) const = default;
};
// Success, or the engine error's message text.
std::optional<std::string> dispatch_via_port(const ServerRuntime& runtime, const contracts::OrchestrationCommand& command);
std::optional<std::string> dispatch_internal_via_port(const ServerRuntime& runtime,
                                                      const contracts::InternalCommand& command);
std::optional<ProviderCursor> read_provider_cursor(const ServerRuntime& runtime, std::string_view thread_id);
// A failed write is logged and goes no further.
void save_provider_cursor(const ServerRuntime& runtime, std::string_view thread_id, std::string_view provider_name,
                          std::string_view provider_session_id, std::optional<std::string> resume_at);

// Access for an agent process to the MCP endpoint. No engine lock: the registry has its own.
struct McpGrant {
  std::string endpoint;
  std::string authorization;  // "Bearer " + the new credential's token
  bool operator==(const McpGrant&) const = default;
};
// None while no listener has reported the endpoint.
std::optional<McpGrant> issue_agent_mcp_credential(const ServerRuntime& runtime, std::string_view thread_id,
                                                   std::string_view provider_instance_id);
void revoke_agent_mcp_credentials(const ServerRuntime& runtime, std::string_view thread_id);

// Runs a query against the read model under the engine lock. The query must not wait for anything and
// must return only copies.
template <class Query>
auto run_read_model_query(const ServerRuntime& runtime, Query&& query) {
  return runtime.engine->with(
      [&](CommandEngine& engine) { return std::forward<Query>(query)(std::as_const(engine.read_model)); });
}

// Read-model queries (run them with run_read_model_query).
using contracts::OrchestrationReadModel;
std::optional<contracts::OrchestrationSession> query_thread_session(const OrchestrationReadModel& model,
                                                                    std::string_view thread_id);
bool query_thread_busy(const OrchestrationReadModel& model, std::string_view thread_id);
// Busy threads whose session was last updated at or before `cutoff`, with whether each is in `known`; a session
// whose update time does not read as a timestamp is never stale.
std::vector<std::pair<std::string, bool>> query_stale_busy_threads(const OrchestrationReadModel& model,
                                                                   const std::set<std::string, std::less<>>& known,
                                                                   std::chrono::system_clock::time_point cutoff);
// Live threads running a turn that are not in `known`.
std::vector<std::string> query_busy_threads(const OrchestrationReadModel& model,
                                            const std::set<std::string, std::less<>>& known);
std::optional<std::string> query_task_tool_use(const OrchestrationReadModel& model, std::string_view thread_id,
                                               std::string_view task_id);
std::optional<std::string> query_title_transcript(const OrchestrationReadModel& model, std::string_view thread_id);
std::optional<std::string> query_active_turn_id(const OrchestrationReadModel& model, std::string_view thread_id);

}  // namespace kavri::server
