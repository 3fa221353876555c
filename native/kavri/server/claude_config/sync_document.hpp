// The configuration document of the Claude settings sync and its local side: which of Claude Code's files
// feed each section, collecting the document from disk, its digest, and writing a received document back
// section by section while keeping what belongs to this machine alone (its status line, the account tool's
// own hook entries, every member of ~/.claude.json but a few preferences).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/server/claude_config/config_dir.hpp"
#include "kavri/server/claude_config/sync_state.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

inline constexpr int kSyncDocumentFormat = 2;

// The members of ~/.claude.json the sync carries.
inline constexpr std::array<std::string_view, 6> kGlobalPrefKeys = {
    "theme", "autoCompactEnabled", "autoCompact", "checkpointingEnabled", "checkpoints", "outputStyle"};

struct ClaudeSyncPaths {
  std::filesystem::path settings;     // settings.json
  std::filesystem::path claude_json;  // ~/.claude.json
  std::filesystem::path keybindings;  // keybindings.json
  std::filesystem::path themes;       // themes/
  std::filesystem::path user_memory;  // CLAUDE.md
  std::filesystem::path agents;       // agents/
  std::filesystem::path skills;       // skills/
  bool operator==(const ClaudeSyncPaths&) const = default;
};

// Claude's global state file: in CLAUDE_CONFIG_DIR when that is set and not empty, else in HOME, else in
// USERPROFILE, else in the current folder.
std::filesystem::path claude_json_path(const GetEnv& getenv = {});

// None without a Claude configuration folder. Touches no file.
std::optional<ClaudeSyncPaths> locate_claude_sync_paths(const GetEnv& getenv = {});

// The local document (sections that are missing, unreadable or of the wrong shape are left out). Never fails.
support::Json collect_sync_document(const ClaudeSyncPaths& paths);

// SHA-256 of the compact text in key order, 64 lower-case hex digits.
std::string document_digest(const support::Json& value);

// Whether a hook entry belongs to the account-switching tool (its command names one of the tool's commands).
bool is_managed_hook_entry(const support::Json& entry);

// A copy of `hooks` holding only the managed entries (`managed`) or only the others; none when nothing remains
// (with `managed`, also for a value that is not an object).
std::optional<support::Json> filter_hooks(const support::Json& hooks, bool managed);

// Appends `what` on success; logs WARN "could not apply a synced section" {what, e} on failure.
void record_applied_section(std::vector<std::string>& applied, std::string_view what,
                            const std::optional<std::string>& failure);

// Writes the received document's sections; changes the manifest lists of `state` for the trees it carries.
// Gives the texts of what was written. Never fails as a whole.
std::vector<std::string> apply_sync_document(const ClaudeSyncPaths& paths, const support::Json& document,
                                             SyncState& state);

// Raises `latest` (Unix milliseconds) to the newest modification time of a file under `dir`. Links are not
// followed, so a loop of links cannot hold the walk.
void latest_mtime_in_tree(const std::filesystem::path& dir, std::int64_t& latest);

// The modification time of one file in Unix milliseconds (0 before 1970 or when it cannot be read); none
// when it does not exist.
std::optional<std::int64_t> file_mtime_ms(const std::filesystem::path& path);

}  // namespace kavri::server::claude_config
