// The names the method dispatcher serves and where each goes. Exact names are matched byte for byte (no
// trimming, no case folding); the only other rules are the "integration." prefix, checked first, and the
// "preview." / "previewAutomation." prefixes, checked after every exact name. Matching allocates nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kavri::server::methods {

enum class MethodRoute : std::uint8_t {
  unknown,
  // answered by the table itself
  server_get_config,
  server_probe,
  dispatch_command,
  archived_shell_snapshot,
  workflow_script,
  list_mcp_servers,
  agent_transcript,
  list_stored_sessions,
  refresh_providers,
  source_control,
  // handed to a subsystem's hook
  search_threads,
  thread_diff,
  import_stored_session,
  update,
  settings,
  server_status,
  diagnostics,
  telemetry,
  workspace,
  vcs_status,
  worktree,
  pull_request,
  terminal,
  create_asset_url,
  qlix,
  claude_code,
  // prefixed names
  integration,
  preview,
};

struct MethodName {
  std::string_view name;
  MethodRoute route;
};

// Every exact name, ordered by length, then bytes.
std::span<const MethodName> exact_method_names();

// Where a call of `method` goes, by the rules above.
MethodRoute route_method(std::string_view method) noexcept;

}  // namespace kavri::server::methods
