// The coroutine forms of the runtime's operations: they wait for the engine and liveness locks without
// holding a thread, in the same first-come, first-served line as the blocking forms, and run the same
// bodies. The store work inside the engine lock runs on the calling executor (it is short, and a hop to
// another thread while holding the lock would only lengthen every wait behind it).
//
// Arguments are taken by value: the coroutine keeps its own copy of the runtime's shared handles.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_port.hpp"

namespace kavri::server {

// As dispatch_command.
boost::asio::awaitable<DispatchResult> async_dispatch_command(ServerRuntime runtime,
                                                              contracts::OrchestrationCommand command,
                                                              contracts::OrchestrationActorKind actor);

// As update_background_liveness / read_thread_liveness; the instant is taken before the lock is awaited.
boost::asio::awaitable<void> async_update_background_liveness(std::shared_ptr<LivenessMap> liveness,
                                                              contracts::OrchestrationCommand command,
                                                              LivenessClock::time_point now = LivenessClock::now());
boost::asio::awaitable<std::optional<BackgroundLiveness>> async_read_thread_liveness(
    std::shared_ptr<LivenessMap> liveness, std::string thread_id, LivenessClock::time_point now = LivenessClock::now());

// As run_start_maintenance, under the engine lock, on the blocking pool: the pass can take seconds on a
// large log, and the connection threads serve meanwhile what needs no engine.
boost::asio::awaitable<void> async_run_start_maintenance(ServerRuntime runtime);

// The engine-lock helpers and the runtime port (see runtime_port.hpp for what each answers).
boost::asio::awaitable<store::StoreResult<std::vector<contracts::OrchestrationEvent>>> async_fetch_events_after(
    ServerRuntime runtime, std::int64_t after, std::int64_t page_size);
boost::asio::awaitable<store::StoreResult<ThreadEventsPage>> async_fetch_thread_events_after(ServerRuntime runtime,
                                                                                             std::string thread_id,
                                                                                             std::int64_t after,
                                                                                             std::int64_t page_size);
boost::asio::awaitable<std::optional<std::string>> async_lookup_provider_session_thread(
    ServerRuntime runtime, std::string provider_name, std::string provider_session_id);
boost::asio::awaitable<std::optional<std::string>> async_dispatch_via_port(ServerRuntime runtime,
                                                                           contracts::OrchestrationCommand command);
boost::asio::awaitable<std::optional<std::string>> async_dispatch_internal_via_port(
    ServerRuntime runtime, contracts::InternalCommand command);
boost::asio::awaitable<std::optional<ProviderCursor>> async_read_provider_cursor(ServerRuntime runtime,
                                                                                 std::string thread_id);
// True when the row was written (a failure is logged).
boost::asio::awaitable<bool> async_save_provider_cursor(ServerRuntime runtime, std::string thread_id,
                                                        std::string provider_name, std::string provider_session_id,
                                                        std::optional<std::string> resume_at);
boost::asio::awaitable<std::optional<McpGrant>> async_issue_agent_mcp_credential(ServerRuntime runtime,
                                                                                 std::string thread_id,
                                                                                 std::string provider_instance_id);
boost::asio::awaitable<void> async_revoke_agent_mcp_credentials(ServerRuntime runtime, std::string thread_id);

// As run_read_model_query: `query` takes the read model (const) and returns a copy of what it answers;
// it must not wait for anything.
template <class Query>
auto async_run_read_model_query(ServerRuntime runtime, Query query)
    -> boost::asio::awaitable<std::invoke_result_t<Query&, const contracts::OrchestrationReadModel&>> {
  auto run = [&query](CommandEngine& engine) { return query(std::as_const(engine.read_model)); };
  auto locked = runtime.engine->co_with(std::move(run));
  co_return co_await std::move(locked);
}

}  // namespace kavri::server
