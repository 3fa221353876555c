// The native framing of the socket endpoint: programs that name protocol version 1 and present a bearer
// token exchange one JSON frame per text message (`call`, `cancel`, `ping` in; `result`, `item`, `done`,
// `error`, `pong` out).
#pragma once

#include <memory>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/net/ws/ws_connection.hpp"
#include "kavri/server/auth/access.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::net {

// Runs one accepted native connection to its end: reads frames until the client closes, the socket fails
// or the session behind `access` is revoked (then, after the frames already queued, close 1008 "session
// revoked"). Every task of the connection runs on `socket->executor()`.
support::async::Awaitable<void> run_native_connection(std::shared_ptr<WsConnection> socket,
                                                   std::shared_ptr<server::AppState> state,
                                                   server::auth::AuthPrincipal access);

}  // namespace kavri::net
