// Stock-taking of an earlier install in one read-only pass: its identifier, runtime and service records,
// account file, versions, state database with its side files, user files and the systemd user unit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kavri/migrate/error.hpp"
#include "kavri/migrate/install_files.hpp"

namespace kavri::migrate {

struct LegacyInstallInventory {
  std::filesystem::path install_root;
  std::optional<std::string> environment_id;
  std::optional<ServerRuntimeFile> server_runtime;
  std::optional<std::string> service_active_version;
  std::optional<ServiceUpdate> service_update;
  std::optional<AccountSessionFile> account_session;
  std::vector<std::string> version_names;
  std::optional<std::filesystem::path> state_database;
  std::uint64_t state_database_bytes = 0;
  std::optional<std::filesystem::path> systemd_unit;
  bool runtime_present = false;
  bool has_settings = false;
  bool has_keybindings = false;
  bool has_account_sync_snapshot = false;
  std::vector<std::string> secret_names;
  std::uint64_t attachment_count = 0;
  std::uint64_t worktree_count = 0;
};

// Stops at the first failure that is not a missing file; writes, deletes and starts nothing.
IoResult<LegacyInstallInventory> scan_legacy_install(const std::filesystem::path& root);

}  // namespace kavri::migrate
