// The interface framing of the socket endpoint: the web interface's request/stream protocol, one JSON
// object per text message tagged by `_tag` (`Request`, `Interrupt`, `Ping` in; `Chunk`, `Exit`, `Pong` out).
// Opened with a one-time ticket; unary calls are answered one after another, stream methods run as tasks.
#pragma once

#include <memory>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/net/ws/ws_connection.hpp"
#include "kavri/server/auth/access.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::net {

// Runs one accepted interface connection to its end: reads frames until the client closes, the socket
// fails or the session behind `access` is revoked (then, after the frames already queued, close 1008
// "session revoked"). Every task of the connection runs on `socket->executor()`.
support::async::Awaitable<void> run_interface_connection(std::shared_ptr<WsConnection> socket,
                                                      std::shared_ptr<server::AppState> state,
                                                      server::auth::AuthPrincipal access);

}  // namespace kavri::net
