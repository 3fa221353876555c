// What a session's pump and outbox need of the server runtime: the central dispatch of one internal command
// and the save of the thread's provider cursor. The runtime's own port serves the server; tests put a
// recorder in its place.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/contracts/commands/commands.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_port.hpp"

namespace kavri::provider {

// Provider name, CLI session id and optional resume point.
using ProviderSessionRecord = server::ProviderCursor;

class SessionPort {
 public:
  virtual ~SessionPort() = default;
  // Nothing when the command was stored, else the dispatch error's text.
  virtual support::async::Awaitable<std::optional<std::string>> dispatch(contracts::InternalCommand command) = 0;
  // Failures are logged by the runtime and not reported.
  virtual support::async::Awaitable<void> save_provider_cursor(std::string thread, ProviderSessionRecord record) = 0;
};

std::shared_ptr<SessionPort> runtime_session_port(server::ServerRuntime runtime);

}  // namespace kavri::provider
