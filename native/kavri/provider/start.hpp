// Starting the provider reactor once the server state exists and the Claude program was found.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "kavri/provider/reactor.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/task.hpp"

namespace kavri::provider {

using ReactorLoop = std::function<support::async::Awaitable<void>(std::shared_ptr<ProviderReactor>,
                                                               server::EventBroadcast::Receiver)>;
using ReactorGate = std::function<support::async::Awaitable<void>()>;

// Builds the reactor (codex looked up on the search path, the Claude launch environment, the account pool's
// hooks, its own copy of the runtime, an empty session table), offers it to the state's `provider_reactor`
// cell (a second start runs, but the handlers keep the first reactor) and spawns `loop` (the server's is
// `run_provider_reactor`) on `executor`.
// The broadcast receiver is subscribed before the task exists, so the reactor sees every event stored
// from this call on; the task awaits `gate` (when given) before it runs `loop`, and the events stored
// meanwhile wait in the receiver. The caller may drop the handle: the task runs on.
support::async::TaskHandle start_provider_reactor(boost::asio::any_io_executor executor,
                                                 const std::shared_ptr<server::AppState>& state,
                                                 std::filesystem::path claude_program,
                                                 ReactorLoop loop, ReactorGate gate = {});

}  // namespace kavri::provider
