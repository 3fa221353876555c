#include "kavri/server/mcp/http.hpp"

#include <algorithm>
#include <string_view>

namespace kavri::server::mcp {

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string mcp_bearer_token(const auth::Headers& headers) {
  const auto header = std::ranges::find_if(headers, [](const auto& h) { return iequals_ascii(h.first, "authorization"); });
  if (header == headers.end()) return {};
  const std::string_view value = header->second;
  if (!std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); })) return {};
  if (!value.starts_with("Bearer ")) return {};
  std::string_view token = value.substr(7);
  while (!token.empty() && is_blank(token.front())) token.remove_prefix(1);
  while (!token.empty() && is_blank(token.back())) token.remove_suffix(1);
  return std::string(token);
}

routes::HttpResponse mcp_unauthorized_response() {
  return routes::HttpResponse{
      .status = 401,
      .content_type = "application/json",
      .body = R"({"error":"invalid_mcp_credential","message":"A valid provider-scoped MCP bearer credential is required."})",
      .headers = {{"cache-control", "no-store"}, {"www-authenticate", "Bearer"}}};
}

}  // namespace kavri::server::mcp
