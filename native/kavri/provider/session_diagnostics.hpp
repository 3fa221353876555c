// Reading what an agent session reports about itself: whether an error-output line of the Claude CLI reads
// like a crash, and one MCP server's status (with its tools) from the CLI's MCP status answer.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kavri/support/json.hpp"

namespace kavri::provider {

// True when the line, ASCII letters lower-cased, contains "error", "fatal", "panic", "heap", "out of memory",
// "unhandled", "exception" or "killed" anywhere.
bool looks_like_crash(std::string_view line);

// One element of the CLI's `mcpServers` list as an OrchestrationMcpServerStatus object (keys in byte order);
// nothing without a usable name. An unknown status reads as "pending".
std::optional<support::Json> normalize_mcp_server_status(const support::Json& entry);

// The usable tools of a server's `tools` array as OrchestrationMcpServerTool objects, in order.
std::vector<support::Json> map_mcp_tool_entry(const support::Json& tools);

}  // namespace kavri::provider
