// The `/mcp` endpoint's credential check: reading the agent's bearer token and the refusal it gets
// without one.
#pragma once

#include <string>

#include "kavri/server/routes/http_request.hpp"

namespace kavri::server::mcp {

// The token of the first `authorization` header when it reads "Bearer " (exactly that scheme spelling) and
// holds only visible ASCII or tabs; surrounding blanks are dropped. Empty when there is no usable token.
std::string mcp_bearer_token(const auth::Headers& headers);

// 401 with `cache-control: no-store`, `www-authenticate: Bearer` and a JSON body naming the refusal.
routes::HttpResponse mcp_unauthorized_response();

}  // namespace kavri::server::mcp
