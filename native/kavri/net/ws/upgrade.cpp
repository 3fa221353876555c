/*
 * Turns an HTTP request into either a finished plain-text refusal or an accepted upgrade with its
 * framing and principal. The checks form a chain in which a failing step returns at once: query,
 * handshake headers, then one of two ways to prove identity. A ticket in the query settles the
 * matter alone; without one, the protocol version and then a bearer token are needed.
 */
#include "kavri/net/ws/upgrade.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/net/ws/ws_query.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/auth/exchange.hpp"
#include "kavri/support/ascii.hpp"

namespace kavri::net {

namespace {

using server::routes::HttpRequest;
using server::routes::HttpResponse;

HttpResponse plain_text(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  response.body = std::move(body);
  return response;
}

// The field may be repeated and may hold a comma-separated list, so each item of each `connection`
// header is tried: "keep-alive, Upgrade" matches on its second item, once the blank is trimmed and
// case is ignored.
bool connection_asks_upgrade(const server::auth::Headers& headers) {
  for (const auto& [key, value] : headers) {
    if (!support::iequals_ascii(key, "connection")) continue;
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      // Without a further comma, `comma` is npos and substr takes the whole remainder, so the last
      // item is compared before the loop ends.
      if (support::iequals_ascii(support::trim_blanks(rest.substr(0, comma)), "upgrade")) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// The version a readable `x-kavri-protocol` header names; an unreadable one counts as absent.
std::optional<std::uint32_t> header_protocol(const server::auth::Headers& headers) {
  const auto value = server::auth::header_value(headers, "x-kavri-protocol");
  if (!value || !support::visible_ascii_or_tab(*value)) return std::nullopt;
  return parse_u32_decimal(*value);
}

}  // namespace

std::optional<HttpResponse> check_ws_handshake(const HttpRequest& request) {
  if (request.method != "GET") return plain_text(400, "WebSocket upgrade needs a GET request");
  if (!connection_asks_upgrade(request.headers))
    return plain_text(400, "`connection` header does not include `upgrade`");
  const auto upgrade = server::auth::header_value(request.headers, "upgrade");
  if (!upgrade || !support::iequals_ascii(support::trim_blanks(*upgrade), "websocket"))
    return plain_text(400, "`upgrade` header is not `websocket`");
  const auto version = server::auth::header_value(request.headers, "sec-websocket-version");
  if (!version || support::trim_blanks(*version) != "13")
    return plain_text(400, "`sec-websocket-version` header is not `13`");
  if (!server::auth::header_value(request.headers, "sec-websocket-key")) return plain_text(400, "`sec-websocket-key` header missing");
  return std::nullopt;
}

WsUpgradeDecision handle_ws_upgrade(server::AppState& state, const HttpRequest& request) {
  auto query = parse_ws_query(request.query);
  if (!query) return plain_text(400, "Failed to deserialize query string: " + query.error());
  // Must stay ahead of the ticket: a request refused for its headers leaves the ticket unspent.
  if (auto refusal = check_ws_handshake(request)) return std::move(*refusal);

  // Tests presence, not content: an empty `wsTicket=` takes this branch too and never reaches the
  // version or the token.
  if (query->ws_ticket) {
    auto access = state.auth ? state.tickets.consume_ws_ticket(*query->ws_ticket, *state.auth)
                             : state.tickets.consume_ws_ticket(*query->ws_ticket);
    if (!access) return plain_text(401, "invalid or expired ticket");
    return WsAccept{WsFraming::interface, std::move(*access)};
  }

  std::optional<std::uint32_t> version = header_protocol(request.headers);
  if (!version) version = query->protocol;
  // An empty optional compares unequal to 1, so a missing version is refused just like version 2.
  if (version != 1u) return plain_text(426, "protocol 1 required");

  std::optional<std::string> token = server::auth::extract_bearer_token(request.headers);
  // The query token stands in only when no bearer token was extracted from the headers; one that
  // was extracted and then fails ends in 401 without a second try.
  if (!token) token = std::move(query->token);
  if (!token) return plain_text(401, "invalid token");
  auto access = server::auth::authenticate_bearer(
      server::auth::AuthContext{state.config.server_token, *state.auth}, *token);
  if (!access) return plain_text(401, "invalid token");
  return WsAccept{WsFraming::native, std::move(*access)};
}

}  // namespace kavri::net
