// The Codex app-server's launch configuration for one session: the user's launch arguments, then the "-c"
// overrides that register the server's MCP endpoint and, by the session's account routing, pin Codex's
// model provider or route it through the account proxy; and the variables those overrides name.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kavri/codex/launch.hpp"
#include "kavri/server/runtime/runtime_hooks.hpp"
#include "kavri/server/runtime/runtime_port.hpp"

namespace kavri::provider {

struct CodexLaunchRequest {
  std::filesystem::path program;
  std::filesystem::path working_directory;
  std::vector<std::string> args;                   // the user's launch arguments for the instance
  std::optional<server::McpGrant> mcp_endpoint;    // the MCP endpoint and its "Bearer …" authorization
  server::CodexRoute codex_route;
  std::map<std::string, std::string> environment;
};

inline constexpr std::string_view kMcpBearerVariable = "KAVRICODE_MCP_BEARER_TOKEN";
inline constexpr std::string_view kQlixCodexTokenVariable = "KAVRICODE_QLIX_CODEX_TOKEN";

codex::CodexLaunchConfig build_codex_launch_config(const CodexLaunchRequest& request);

// `text` as a JSON string literal, which is also a TOML basic string.
std::string quoted_config_value(std::string_view text);

}  // namespace kavri::provider
