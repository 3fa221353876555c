// The read side of the Claude Code settings editor: the settings file, the schema with where it came from,
// the keys the editor hides, the keys the schema does not describe (each with whether the installed CLI
// mentions it), and the CLI's path and version.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/claude_config/settings_context.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

// The top-level keys the editor leaves out: the CLI's own terminal appearance, and the schema reference.
inline constexpr std::array<std::string_view, 26> kExcludedSettingKeys = {
    "theme",
    "tui",
    "viewMode",
    "editorMode",
    "prefersReducedMotion",
    "syntaxHighlightingDisabled",
    "spinnerTipsEnabled",
    "spinnerTipsOverride",
    "spinnerVerbs",
    "terminalProgressBarEnabled",
    "wheelScrollAccelerationEnabled",
    "autoScrollEnabled",
    "emojiCompletionEnabled",
    "footerLinksRegexes",
    "showTurnDuration",
    "showThinkingSummaries",
    "axScreenReader",
    "vimInsertModeRemaps",
    "voice",
    "voiceEnabled",
    "autoConnectIde",
    "autoInstallIdeExtension",
    "diffTool",
    "permissionExplainerEnabled",
    "showClearContextOnPlanAccept",
    "$schema",
};

inline constexpr std::string_view kNoConfigDir = "cannot locate the Claude configuration directory";

// The file's object; none when it does not exist; else "cannot read {path}: {error}", "{path} is not valid
// JSON: {error}" or "{path} is not a JSON object".
std::expected<std::optional<support::Json>, std::string> read_claude_settings_file(const std::filesystem::path& path);

// The ClaudeCodeSettingsSnapshot (without "sync"), or the settings file's error text. Blocking: it may
// fetch the schema, scan the CLI file and run `claude --version`.
std::expected<support::Json, std::string> build_claude_settings_snapshot(const ClaudeSettingsRequest& request,
                                                                         bool refresh,
                                                                         const ClaudeSettingsDeps& deps = {});

}  // namespace kavri::server::claude_config
