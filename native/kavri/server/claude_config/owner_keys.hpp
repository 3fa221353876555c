// Which Claude settings choose what Claude Code runs or allows: the programs it runs for credentials,
// headers, the status lines and file suggestions; hooks and whether they run; MCP servers and which of a
// project's are approved; plugins and their marketplaces; the environment; the sandbox and the permission
// rules. Only the owner changes them, and only the owner writes a project's files that do the same.
#pragma once

#include <array>
#include <string_view>

#include "kavri/server/claude_config/config_dir.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

inline constexpr std::array<std::string_view, 42> kOwnerOnlySettingKeys = {
    // programs run for credentials and headers
    "apiKeyHelper", "awsAuthRefresh", "awsCredentialExport", "gcpAuthRefresh", "otelHeadersHelper",
    "proxyAuthHelper", "policyHelper", "customHeadersHelper",
    // programs that run the shell, every child, remote hosts and language servers
    "defaultShell", "processWrapper", "sshHostCommands", "sshConfigs", "lspServers",
    // programs run at points of a session, whether they run, and what the HTTP ones may send where
    "hooks", "disableAllHooks", "allowManagedHooksOnly", "httpHookAllowedEnvVars", "allowedHttpHookUrls",
    "statusLine", "subagentStatusLine", "fileSuggestion",
    // MCP servers: their definitions and which may start
    "mcpServers", "enableAllProjectMcpServers", "enabledMcpjsonServers", "disabledMcpjsonServers",
    "allowedMcpServers", "deniedMcpServers", "allowManagedMcpServersOnly", "allowAllClaudeAiMcps",
    // plugins (which bring hooks and MCP servers) and where they come from
    "enabledPlugins", "pluginConfigs", "extraKnownMarketplaces", "strictKnownMarketplaces", "blockedMarketplaces",
    // what every program sees, and what runs without asking
    "env", "permissions", "allowManagedPermissionRulesOnly", "autoMode", "disableAutoMode", "useAutoModeDuringPlan",
    "sandbox", "skipDangerousModePermissionPrompt"};

// The refusal of a change to what Claude Code runs by anyone but the owner.
inline constexpr std::string_view kClaudeProgramsRefusal = "Only the owner can change which programs Claude Code runs.";

// Whether a claudeCode.updateSettings call with these parameters sets or changes one of those keys: a
// `patch` object that names one (a `replace` object wins over it), or a `replace` object whose value for
// one differs from the settings file's (a missing or unreadable file counts as empty). Reads the file only
// for a replace.
bool settings_change_touches_owner_keys(const support::Json& params, const GetEnv& getenv = {});

// Whether a path relative to a project root names a file that can make Claude Code run programs: anything
// in a ".claude" folder (its settings, hooks, agents and commands) or a ".mcp.json", at any depth and in any
// letter case. Purely lexical: the caller judges a resolved path the same way.
bool names_claude_program_file(std::string_view relative_path);

}  // namespace kavri::server::claude_config
