/*
 * Turns the values collected for one session into the Claude CLI's options and environment, and
 * predicts whether the CLI would refuse them. The environment is built first:
 * build_claude_session_env merges the header lines, and its result can travel in the request to
 * build_claude_launch_options, which adds the sandbox and MCP variables.
 * claude_refuses_skipping_permissions then reads the finished options, since it looks at the final
 * environment, permission mode and arguments together. Apart from reading one variable of the
 * server's own environment, the functions work only on what they are given.
 */
#include "kavri/provider/claude_launch.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "kavri/support/json.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::provider {

namespace {

constexpr std::string_view kSessionHeader = "X-Vorn-Session: ";
constexpr std::string_view kBearerPrefix = "Bearer ";

// Header names ignore case, so ASCII capitals are lowered before comparing. The colon is part of
// the match: "X-VORN-SESSION: old" is a session line, "X-Vorn-Session-Id: 1" is not. The caller
// trims the line first, as leading spaces would prevent a match.
bool starts_with_session_header(std::string_view line) {
  constexpr std::string_view lower = "x-vorn-session:";
  if (line.size() < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::optional<claude::ClaudePermissionMode> permission_mode_for(bool plan_mode, contracts::RuntimeMode mode) {
  // Plan mode is tested first and so wins over the runtime mode, full access included.
  if (plan_mode) return claude::ClaudePermissionMode::Plan;
  switch (mode) {
    case contracts::RuntimeMode::ApprovalRequired:
      return std::nullopt;  // the CLI's own default
    case contracts::RuntimeMode::AutoAcceptEdits:
      return claude::ClaudePermissionMode::AcceptEdits;
    case contracts::RuntimeMode::Auto:
      return claude::ClaudePermissionMode::Auto;
    case contracts::RuntimeMode::FullAccess:
      return claude::ClaudePermissionMode::BypassPermissions;
  }
  return std::nullopt;
}

}  // namespace

std::string merge_custom_headers(const std::optional<std::string>& existing, std::string_view session_id) {
  std::string merged;
  if (existing) {
    std::string_view rest = *existing;
    for (;;) {
      const std::size_t end = rest.find('\n');
      // When no line feed is left, end is npos and substr takes the whole rest, so a last line
      // without a line feed is handled too.
      std::string_view line = support::trim_unicode_white_space(rest.substr(0, end));
      if (!line.empty() && !starts_with_session_header(line)) {
        merged.append(line);
        merged.push_back('\n');
      }
      // This must come before the step below: npos + 1 wraps to 0, which would remove nothing and
      // repeat the loop forever.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  // Each kept line already ends in a line feed, so the session line can follow directly and the
  // result ends without one.
  merged.append(kSessionHeader);
  merged.append(session_id);
  return merged;
}

std::map<std::string, std::string> build_claude_session_env(std::map<std::string, std::string> base,
                                                            std::string_view thread_id,
                                                            std::string_view claude_session_id) {
  std::map<std::string, std::string> env = std::move(base);
  env[std::string(kSessionVariable)] = std::string(thread_id);
  std::optional<std::string> existing;
  // Presence decides, not content: an empty value in the base is found here, so the server's own
  // variable is not consulted.
  if (auto it = env.find(std::string(kCustomHeadersVariable)); it != env.end()) {
    existing = it->second;
  } else if (const char* own = std::getenv(std::string(kCustomHeadersVariable).c_str());
             own && support::process::is_valid_utf8(own)) {
    // Reached only for valid UTF-8; other bytes count as no existing headers.
    existing = own;
  }
  env[std::string(kCustomHeadersVariable)] = merge_custom_headers(existing, claude_session_id);
  return env;
}

claude::ClaudeLaunchConfig build_claude_launch_options(ClaudeLaunchRequest request) {
  claude::ClaudeLaunchConfig options;
  options.program = std::move(request.program);
  options.cwd = std::move(request.working_directory);
  options.model = std::move(request.model);
  options.effort = std::move(request.effort);
  options.session_id = std::move(request.session_id);
  options.resume = std::move(request.resume_id);
  options.resume_session_at = std::move(request.resume_at);
  options.env = std::move(request.environment);
  options.prompt_suggestions = request.prompt_suggestions;

  options.permission_mode = permission_mode_for(request.plan_mode, request.runtime_mode);
  // A sandbox turns this on in every mode while permission_mode stays as chosen above. Outside
  // one, plan mode keeps it off even under full access.
  options.allow_dangerously_skip_permissions =
      request.sandboxed || (!request.plan_mode && request.runtime_mode == contracts::RuntimeMode::FullAccess);

  if (request.sandboxed) {
    // try_emplace keeps a value the session environment already has, so IS_SANDBOX=0 stays 0.
    options.env.try_emplace("IS_SANDBOX", "1");
    options.env.try_emplace("CLAUDE_CODE_SANDBOXED", "1");
  }
  if (request.mcp_endpoint) {
    std::string_view bearer = request.mcp_endpoint->authorization;
    // The prefix is cut once and only in this spelling, because the header below adds it again:
    // "Bearer tok-1" is stored as "tok-1".
    if (bearer.starts_with(kBearerPrefix)) bearer.remove_prefix(kBearerPrefix.size());
    options.env["KAVRICODE_MCP_BEARER_TOKEN"] = std::string(bearer);
    support::Json server = support::Json::object();
    // The placeholder goes into the argument literally, for the CLI to fill from its environment,
    // so its name must match the variable set above.
    server["headers"] = support::Json::object({{"Authorization", "Bearer ${KAVRICODE_MCP_BEARER_TOKEN}"}});
    server["type"] = "http";
    server["url"] = request.mcp_endpoint->endpoint;
    server["timeout"] = kMcpToolCallTimeoutMs;
    support::Json config = support::Json::object();
    config["mcpServers"] = support::Json::object({{std::string(kMcpServerName), std::move(server)}});
    options.args.push_back("--mcp-config");
    options.args.push_back(support::to_json_text(config));
  }
  for (std::string& arg : request.extra_args) options.args.push_back(std::move(arg));
  return options;
}

bool claude_refuses_skipping_permissions(const claude::ClaudeLaunchConfig& options, bool running_as_root,
                                         std::optional<std::string_view> inherited_sandbox) {
  // The session's value hides the inherited one even when it is empty, as the CLI would see only
  // the former.
  const auto own = options.env.find("IS_SANDBOX");
  const std::optional<std::string_view> sandbox =
      own != options.env.end() ? std::optional<std::string_view>(own->second) : inherited_sandbox;
  if (!running_as_root || sandbox == "1") return false;
  if (options.allow_dangerously_skip_permissions ||
      options.permission_mode == claude::ClaudePermissionMode::BypassPermissions)
    return true;
  // Whole arguments are compared, so the same text inside a longer argument, such as a JSON value,
  // does not count.
  return std::ranges::any_of(options.args, [](const std::string& arg) {
    return arg == "--dangerously-skip-permissions" || arg == "--allow-dangerously-skip-permissions";
  });
}

}  // namespace kavri::provider
