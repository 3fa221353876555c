// The unary integration methods: one call finds its method by exact name, decodes its params record, runs the
// method and answers one JSON value or one error. Methods change state only through run_dispatch_command,
// which hands an orchestration command to the server's own orchestration.dispatchCommand.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::integration {

using CallResult = std::expected<support::Json, RpcError>;

// Fills MethodHooks::integration_call: every method name beginning with "integration.".
support::async::Awaitable<CallResult> handle_integration_call(std::shared_ptr<AppState> state,
                                                              methods::CallerPrincipal caller, std::string method,
                                                              support::Json params);

// Dispatches `command` as a client command of `caller` (no scope check on this path; a null caller is the
// server's own); a failure keeps its code and message and carries the details of a server error.
support::async::Awaitable<std::expected<void, RpcError>> run_dispatch_command(std::shared_ptr<AppState> state,
                                                                              support::Json command,
                                                                              methods::CallerPrincipal caller = {});

// "api:{word}:" followed by a new random UUID.
std::string api_command_id(std::string_view word);

}  // namespace kavri::server::integration
