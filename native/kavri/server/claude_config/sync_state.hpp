// The settings sync's memory on this machine, `claude-settings-sync.json` in the state folder: what it last
// agreed on with the account service (versions and digests of the configuration document and of the
// status-line layout), the agent and skill files it wrote itself, and whether it runs here at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::server::claude_config {

inline constexpr std::string_view kSyncStateFile = "claude-settings-sync.json";

struct SyncManifest {
  std::vector<std::string> agents;  // relative paths under agents/, ascending byte order
  std::vector<std::string> skills;
  bool operator==(const SyncManifest&) const = default;
};

struct SyncState {
  std::uint64_t version = 0;  // 0: never agreed
  std::optional<std::string> digest;
  SyncManifest manifest;
  bool enabled = true;  // the user turns the sync off for this machine by hand
  std::uint64_t statusline_version = 0;
  std::optional<std::string> statusline_digest;
  bool operator==(const SyncState&) const = default;
};

// The record, object or array form; the defaults for a missing, unreadable or invalid file (nothing of an
// invalid file survives).
SyncState read_sync_state(const std::filesystem::path& path);

// The record as pretty text in its field order with one final line end, replaced atomically (no backup);
// the writer's error text.
std::optional<std::string> write_sync_state(const std::filesystem::path& path, const SyncState& state);

// The record's file text, as write_sync_state writes it.
std::string sync_state_text(const SyncState& state);

}  // namespace kavri::server::claude_config
