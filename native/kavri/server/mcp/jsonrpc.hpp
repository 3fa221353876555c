// JSON-RPC 2.0 response envelopes of the `/mcp` endpoint. Members come out in ascending byte order of their
// names (the Json type keeps them so).
#pragma once

#include <cstdint>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server::mcp {

// {"id":…,"jsonrpc":"2.0","result":…}; the id is echoed as the request gave it.
support::Json build_jsonrpc_result(support::Json id, support::Json result);
// {"error":{"code":…,"message":…},"id":…,"jsonrpc":"2.0"}; no `data` member.
support::Json build_jsonrpc_error(support::Json id, std::int64_t code, std::string_view message);

inline constexpr std::int64_t kJsonRpcParseError = -32700;

}  // namespace kavri::server::mcp
