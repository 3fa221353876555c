// The four requests the page sends to a remote server through its tunnel: one HTTP exchange each from this
// process (10 s in all, a body of at most 10 MiB read as exactly one JSON value), answered unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kavri/support/json.hpp"
#include "kavri/support/url.hpp"

namespace kavri::desktop::ssh {

enum class TunnelRoute : std::uint8_t { descriptor, bearer_session, session_state, websocket_ticket };

inline constexpr std::size_t kTunnelBodyLimit = 10u * 1024 * 1024;

// The parsed base URL when its host is localhost, 127.0.0.1 or ::1 after parsing; the parser's text for a
// text that is no absolute URL; else "SSH desktop bridge only supports loopback forwarded URLs.".
std::expected<support::ParsedUrl, std::string> require_loopback_base_url(std::string_view text);

// name=value pairs joined by "&": letters, digits and !()*-._~ kept, space as "+", every other byte %XX.
std::string form_urlencode(std::string_view text);
// The token-exchange form for a pairing credential.
std::string bearer_session_form(std::string_view credential);

// The route's URL on the base's scheme, user information, host and port.
std::string tunnel_route_url(const support::ParsedUrl& base, TunnelRoute route);

// `value` is the credential (bearer_session) or the bearer token (session_state, websocket_ticket).
std::expected<support::Json, std::string> send_tunnel_request(const support::ParsedUrl& base, TunnelRoute route,
                                                               const std::string& value,
                                                               std::chrono::milliseconds timeout);

}  // namespace kavri::desktop::ssh
