// The decision of GET /ws: which connections may open, whom they act for and which framing they speak.
// The HTTP layer performs the handshake and starts the connection once the decision accepts.
#pragma once

#include <variant>

#include "kavri/server/auth/access.hpp"
#include "kavri/server/routes/http_request.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::net {

enum class WsFraming : unsigned char {
  native,     // programs: protocol version 1 and a bearer token
  interface,  // the web interface: a one-time ticket in the query key `wsTicket`
};

struct WsAccept {
  WsFraming framing = WsFraming::native;
  server::auth::AuthPrincipal access;
};

// Either a refusal to send as it is, or an accepted upgrade.
using WsUpgradeDecision = std::variant<server::routes::HttpResponse, WsAccept>;

// In order, the first failure answering at once: the query (400 "Failed to deserialize query string: ..."),
// the handshake headers of RFC 6455 (400), the ticket when `wsTicket` is present at all (401 "invalid or
// expired ticket"; the ticket is used up either way), else the version from `x-kavri-protocol` (when it
// reads) or the query (426 "protocol 1 required" unless it is 1), then the bearer token from a
// "Bearer " header or else the query (401 "invalid token"). Logs nothing: the query may carry credentials.
WsUpgradeDecision handle_ws_upgrade(server::AppState& state, const server::routes::HttpRequest& request);

// The handshake checks alone: a refusal when the request is not a WebSocket upgrade.
std::optional<server::routes::HttpResponse> check_ws_handshake(const server::routes::HttpRequest& request);

}  // namespace kavri::net
