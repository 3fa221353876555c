// What the Claude settings operations need from around them, gathered so that tests and later subsystems
// can supply their own: the environment, the schema store's address, the CLI key cache, and the two
// questions of the settings sync and the account pool.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kavri/server/claude_config/cli_keys.hpp"
#include "kavri/server/claude_config/config_dir.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

struct ClaudeSettingsDeps {
  // Reads the environment (CLAUDE_CONFIG_DIR, HOME, PATH); empty: the process's.
  GetEnv getenv;
  // The schema store's document; empty: settings_schema_url().
  std::string schema_url;
  // Empty: shared_cli_key_cache().
  CliKeyCache* cli_keys = nullptr;
  // The settings sync's outcome after a save: a ClaudeCodeSettingsSync object, or none when the
  // account-switching tool manages the sync itself (then the tool is asked to push). Empty: none.
  std::function<std::optional<support::Json>()> sync_after_settings_saved;
  // Whether this machine is linked to the account pool. Empty: not linked.
  std::function<bool()> qlix_linked;
};

struct ClaudeSettingsRequest {
  std::filesystem::path state_dir;         // the schema cache lives there
  std::optional<std::filesystem::path> cli;  // the Claude program the server found at start
};

}  // namespace kavri::server::claude_config
