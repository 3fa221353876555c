// The one entry of every unary method call, whichever framing or API carried it: finds the handler by the
// method name (method_table.hpp), runs it and answers one JSON value or one RpcError. Scopes are checked before a call
// gets here; the caller's principal only reaches the handlers that tie their effect to it.
#pragma once

#include <memory>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/methods/method_hooks.hpp"

namespace kavri::server::methods {

// Borrows the state, owns the parameters; may be dropped at any await point (work already on the blocking
// pool runs to its end and its outcome is discarded).
support::async::Awaitable<MethodResult> dispatch_rpc_method(std::shared_ptr<AppState> state, std::string method,
                                                         support::Json params, CallerPrincipal caller = nullptr);

}  // namespace kavri::server::methods
