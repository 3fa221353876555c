// Where Claude Code keeps its configuration. Every part of the server that reads or writes Claude's own files
// (settings.json, the stored transcripts under projects/, the subagent transcripts) goes through this one rule.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kavri::server::claude_config {

// Reads one environment variable; nothing when it is unset. An empty function reads the process.
using GetEnv = std::function<std::optional<std::string>(const char* name)>;

// One variable through `getenv`, or from the process when `getenv` is empty.
std::optional<std::string> read_environment(const GetEnv& getenv, const char* name);

// CLAUDE_CONFIG_DIR when it is set and not empty (used as written: no trimming, no "~" expansion), else
// ".claude" in HOME; nothing without either (USERPROFILE is not looked at). Touches no file.
std::optional<std::filesystem::path> claude_config_dir(const GetEnv& getenv = {});

// "settings.json" in the configuration folder.
std::optional<std::filesystem::path> claude_settings_path(const GetEnv& getenv = {});

}  // namespace kavri::server::claude_config
