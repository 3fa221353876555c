// Which Claude settings a client other than the owner may change: the choices of how Claude answers that
// hold no program, path, host, credential or free text that reaches the model's instructions. Every other key,
// one the schema adds later or one nobody knows included, is the owner's: the programs Claude Code runs for
// credentials, headers, the status lines and file suggestions; hooks and whether they run; MCP servers and
// which of a project's are approved; plugins and their marketplaces; the environment; the sandbox and the
// permission rules; sign-in, updates, folders, the transcripts' lifetime, the answer's language. Only the
// owner writes a project's files that make Claude Code run programs either.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/server/claude_config/config_dir.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

inline constexpr std::array<std::string_view, 10> kNonOwnerSettingKeys = {
    "model",       "effortLevel",    "alwaysThinkingEnabled",   "includeCoAuthoredBy", "includeGitInstructions",
    "outputStyle", "respectGitignore", "promptSuggestionEnabled", "teammateMode",        "verbose"};

// The refusal of a change to what Claude Code runs by anyone but the owner.
inline constexpr std::string_view kClaudeProgramsRefusal = "Only the owner can change which programs Claude Code runs.";
// The same for Codex.
inline constexpr std::string_view kCodexProgramsRefusal = "Only the owner can change which programs Codex runs.";

// The keys outside kNonOwnerSettingKeys that a claudeCode.updateSettings call with these parameters sets or
// changes, in the order the call names them: those a `patch` object names (a `replace` object wins over it),
// or those whose value in a `replace` object differs from the settings file's, the file's keys that it
// leaves out included (a missing or unreadable file counts as empty). Reads the file only for a replace.
std::vector<std::string> owner_keys_changed(const support::Json& params, const GetEnv& getenv = {});

// The refusal of such a change by anyone but the owner: "Only the owner can change {keys} in Claude Code's
// settings.", the keys joined with ", ".
std::string owner_keys_refusal(const std::vector<std::string>& keys);

// Whether a path relative to a project root names a file that can make Claude Code run programs: anything
// in a ".claude" folder (its settings, hooks, agents and commands) or a ".mcp.json", at any depth and in any
// letter case. Purely lexical: the caller judges a resolved path the same way, whole (from "/"), so that a
// root or cwd inside such a folder is caught too.
bool names_claude_program_file(std::string_view relative_path);

// Whether a path relative to a project root names a file that can make Codex run programs: anything in a
// ".codex" folder (a project's config.toml, with its MCP servers and commands, which Codex reads once the
// user trusts the project), at any depth and in any letter case. Purely lexical, as above.
bool names_codex_program_file(std::string_view relative_path);

// The refusal of a write of `relative_path` by anyone but the owner when it names a file that makes an agent
// run programs (kClaudeProgramsRefusal or kCodexProgramsRefusal); none otherwise.
std::optional<std::string_view> agent_program_file_refusal(std::string_view relative_path);

}  // namespace kavri::server::claude_config
