#include "kavri/server/mcp/http.hpp"

#include <string_view>

#include "kavri/server/auth/access.hpp"
#include "kavri/support/ascii.hpp"

namespace kavri::server::mcp {

// The same header rules as every other bearer check; agents' tokens may carry blanks around them.
std::string mcp_bearer_token(const auth::Headers& headers) {
  const auto value = auth::extract_bearer_token(headers);
  if (!value) return {};
  return std::string(support::trim_blanks(*value));
}

routes::HttpResponse mcp_unauthorized_response() {
  return routes::HttpResponse{
      .status = 401,
      .content_type = "application/json",
      .body = R"({"error":"invalid_mcp_credential","message":"A valid provider-scoped MCP bearer credential is required."})",
      .headers = {{"cache-control", "no-store"}, {"www-authenticate", "Bearer"}}};
}

}  // namespace kavri::server::mcp
