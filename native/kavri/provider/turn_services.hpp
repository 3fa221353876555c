// The services that carry turns, started once a server listens: the checkpoint reactor, the followers that
// remove a deleted thread's images and close its terminals, then the provider reactor when the Claude
// program is found (without it no turn of either agent runs in this process).
#pragma once

#include <memory>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/app/app_state.hpp"

namespace kavri::provider {

// Logs "provider reactor started" (field `claude`) or WARN "claude CLI not found; turns will not run"
// under `log_target`. The tasks run on their own.
void start_turn_services(boost::asio::any_io_executor executor, const std::shared_ptr<server::AppState>& state,
                         std::string_view log_target);

}  // namespace kavri::provider
