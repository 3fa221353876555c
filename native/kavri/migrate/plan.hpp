// The questions asked before an import: is one pending (two files' metadata), what does the earlier
// install hold (the plan: a read-only snapshot), and is a file a script launcher.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "kavri/migrate/error.hpp"
#include "kavri/migrate/host.hpp"
#include "kavri/migrate/inventory.hpp"
#include "kavri/migrate/receipt.hpp"

namespace kavri::migrate {

inline constexpr std::string_view kStoreFileName = "kavri.sqlite";

struct LegacyImportPlan {
  std::filesystem::path install_root;
  std::filesystem::path state_database;
  std::filesystem::path store_path;
  std::optional<std::filesystem::path> systemd_unit;
  std::optional<Receipt> previous_receipt;
  std::optional<std::uint32_t> legacy_pid;
  std::int64_t legacy_events = 0;
  std::int64_t source_schema = 0;
  std::int64_t store_events = 0;
  bool legacy_running = false;
  bool runtime_dir_present = false;
  bool launcher_is_script = false;
  LegacyInstallInventory inventory;
};

// `userdata/state.sqlite` is a regular file and `userdata/kavri.sqlite` is not (a zero-byte store counts).
bool is_legacy_import_pending(const std::filesystem::path& root);
// The file's first two bytes are "#!"; false for anything that cannot be read.
bool starts_with_shebang(const std::filesystem::path& path);
MigrateResult<LegacyImportPlan> plan_legacy_import(const std::filesystem::path& root, LegacyHost& host);

}  // namespace kavri::migrate
