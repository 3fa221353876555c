#include "kavri/net/ws/upgrade.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/net/ws/ws_query.hpp"
#include "kavri/server/app/app_state.hpp"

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

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

const std::string* find_header(const server::auth::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return &value;
  return nullptr;
}

bool connection_asks_upgrade(const server::auth::Headers& headers) {
  for (const auto& [key, value] : headers) {
    if (!iequals(key, "connection")) continue;
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      if (iequals(trim(rest.substr(0, comma)), "upgrade")) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

bool visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

// The version a readable `x-kavri-protocol` header names; an unreadable one counts as absent.
std::optional<std::uint32_t> header_protocol(const server::auth::Headers& headers) {
  const std::string* value = find_header(headers, "x-kavri-protocol");
  if (!value || !visible_ascii(*value)) return std::nullopt;
  return parse_u32_decimal(*value);
}

}  // namespace

std::optional<HttpResponse> check_ws_handshake(const HttpRequest& request) {
  if (request.method != "GET") return plain_text(400, "WebSocket upgrade needs a GET request");
  if (!connection_asks_upgrade(request.headers))
    return plain_text(400, "`connection` header does not include `upgrade`");
  const std::string* upgrade = find_header(request.headers, "upgrade");
  if (!upgrade || !iequals(trim(*upgrade), "websocket"))
    return plain_text(400, "`upgrade` header is not `websocket`");
  const std::string* version = find_header(request.headers, "sec-websocket-version");
  if (!version || trim(*version) != "13") return plain_text(400, "`sec-websocket-version` header is not `13`");
  if (!find_header(request.headers, "sec-websocket-key")) return plain_text(400, "`sec-websocket-key` header missing");
  return std::nullopt;
}

WsUpgradeDecision handle_ws_upgrade(server::AppState& state, const HttpRequest& request) {
  auto query = parse_ws_query(request.query);
  if (!query) return plain_text(400, "Failed to deserialize query string: " + query.error());
  if (auto refusal = check_ws_handshake(request)) return std::move(*refusal);

  if (query->ws_ticket) {
    auto access = state.tickets.consume_ws_ticket(*query->ws_ticket);
    if (!access) return plain_text(401, "invalid or expired ticket");
    return WsAccept{WsFraming::interface, std::move(*access)};
  }

  std::optional<std::uint32_t> version = header_protocol(request.headers);
  if (!version) version = query->protocol;
  if (version != 1u) return plain_text(426, "protocol 1 required");

  std::optional<std::string> token = server::auth::extract_bearer_token(request.headers);
  if (!token) token = std::move(query->token);
  if (!token) return plain_text(401, "invalid token");
  auto access = server::auth::authenticate_bearer(
      server::auth::AuthContext{state.config.server_token, *state.auth}, *token);
  if (!access) return plain_text(401, "invalid token");
  return WsAccept{WsFraming::native, std::move(*access)};
}

}  // namespace kavri::net
