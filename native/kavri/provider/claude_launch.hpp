// The Claude Code CLI's launch options for one session: the values the turn start collected, the CLI
// permission mode that follows from the thread's runtime and interaction modes, the sandbox markers, the
// server's MCP endpoint (its credential travels in the environment, never on the command line) and the
// user's launch arguments after every option. Also the session part of the environment: the thread in
// KAVRICODE_SESSION and the conversation's header line in ANTHROPIC_CUSTOM_HEADERS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/claude/process.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/server/runtime/runtime_port.hpp"

namespace kavri::provider {

struct ClaudeLaunchRequest {
  std::filesystem::path program;
  std::filesystem::path working_directory;
  std::vector<std::string> extra_args;  // the launch arguments, then "--agents" and its JSON when any
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> session_id;  // a new conversation
  std::optional<std::string> resume_id;   // a stored conversation
  std::optional<std::string> resume_at;
  std::optional<server::McpGrant> mcp_endpoint;
  std::map<std::string, std::string> environment;  // the session environment
  bool prompt_suggestions = false;
  bool plan_mode = false;
  bool sandboxed = false;
  contracts::RuntimeMode runtime_mode = contracts::kDefaultRuntimeMode;
};

inline constexpr std::string_view kSessionVariable = "KAVRICODE_SESSION";
inline constexpr std::string_view kCustomHeadersVariable = "ANTHROPIC_CUSTOM_HEADERS";
inline constexpr std::string_view kMcpServerName = "kavricode-code";
// How long the CLI lets one call of the browser tools run: past the longest wait a tool takes (60 s) and the
// server's grace for the host's answer, so that the tool's own answer (its time-out included) reaches the agent
// rather than the CLI's "The operation timed out." at its default of 60 s.
inline constexpr std::uint64_t kMcpToolCallTimeoutMs = 90'000;

// The existing header lines, trimmed, without blank ones and without an earlier session line, followed by
// "X-Vorn-Session: <session_id>", joined by line feeds.
std::string merge_custom_headers(const std::optional<std::string>& existing, std::string_view session_id);

// `base` with KAVRICODE_SESSION = the thread and ANTHROPIC_CUSTOM_HEADERS merged from the base's value (an
// empty one included), else the server's own variable.
std::map<std::string, std::string> build_claude_session_env(std::map<std::string, std::string> base,
                                                            std::string_view thread_id,
                                                            std::string_view claude_session_id);

// Never fails.
claude::ClaudeLaunchConfig build_claude_launch_options(ClaudeLaunchRequest request);

// Whether the Claude CLI will turn these options down before it answers: it does not skip its permission
// prompts (the full-access launch, or the flags among the user's launch arguments) for root unless IS_SANDBOX
// is "1" in its environment: ours (`options.env`), else the one it inherits (`inherited_sandbox`, the server's
// own value). Only the sandboxed reactor sets that variable: agents here are not told they run in a sandbox
// they are not in.
bool claude_refuses_skipping_permissions(const claude::ClaudeLaunchConfig& options, bool running_as_root,
                                         std::optional<std::string_view> inherited_sandbox);

}  // namespace kavri::provider
