/*
 * Decides whether an import is due and gathers what it would work on. The pending check looks at
 * file metadata alone, whereas plan_legacy_import scans the install, opens its database, and opens
 * the new store only if that already exists. The first failure ends the planning and is wrapped in
 * a MigrateError; the host is asked about the old process only after the steps that can fail.
 */
#include "kavri/migrate/plan.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "kavri/migrate/layout.hpp"
#include "kavri/store/store/event_store.hpp"
#include "kavri/store/store/reads.hpp"

namespace kavri::migrate {

bool is_legacy_import_pending(const fs::path& root) {
  const auto userdata = legacy_userdata_dir(root);
  if (!is_regular_file_at(userdata / "state.sqlite")) return false;
  return !is_regular_file_at(userdata / kStoreFileName);
}

bool starts_with_shebang(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[2];
  std::size_t got = 0;
  // A read may return one byte when two were asked for, so it goes on until both are there or the
  // file ends. A file holding just "#" stops with got == 1 and gives false.
  while (got < 2) {
    ssize_t n = ::read(fd, head + got, 2 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == 2 && head[0] == '#' && head[1] == '!';
}

MigrateResult<LegacyImportPlan> plan_legacy_import(const fs::path& root, LegacyHost& host) {
  auto inventory = scan_legacy_install(root);
  if (!inventory) return std::unexpected(MigrateError::io(root, std::move(inventory).error()));
  // The scan succeeds on an empty root, so the absence of a database is turned into an error here,
  // before anything is opened.
  if (!inventory->state_database) return std::unexpected(MigrateError(NoLegacyInstall{}));

  auto legacy = open_legacy_database(*inventory->state_database);
  if (!legacy) return std::unexpected(MigrateError(std::move(legacy).error()));

  LegacyImportPlan plan;
  plan.install_root = root;
  plan.state_database = *inventory->state_database;
  plan.store_path = legacy_userdata_dir(root) / kStoreFileName;
  // The check keeps planning from creating the store as a side effect of opening it; without a
  // store, store_events stays 0.
  if (is_regular_file_at(plan.store_path)) {
    auto store = store::open_store(plan.store_path.string());
    if (!store) return std::unexpected(MigrateError(std::move(store).error()));
    auto count = store::count_events(*store);
    if (!count) return std::unexpected(MigrateError(std::move(count).error()));
    plan.store_events = *count;
  }

  auto counts = count_legacy_tables(*legacy);
  if (!counts) return std::unexpected(MigrateError(std::move(counts).error()));
  // Relies on the count of the events table being the first element.
  plan.legacy_events = (*counts)[0];
  auto schema = read_legacy_schema_version(*legacy);
  if (!schema) return std::unexpected(MigrateError(std::move(schema).error()));
  plan.source_schema = *schema;

  // The saved pid alone says nothing about now, so the host is asked whether that process is
  // alive. Without a runtime file legacy_running stays false.
  if (inventory->server_runtime) {
    plan.legacy_pid = inventory->server_runtime->pid;
    plan.legacy_running = host.is_process_alive(inventory->server_runtime->pid);
  }
  plan.systemd_unit = inventory->systemd_unit;
  plan.runtime_dir_present = is_real_directory(legacy_runtime_dir(root));
  plan.launcher_is_script = starts_with_shebang(legacy_bin_dir(root) / "kavri");
  // A receipt that is missing or does not parse leaves this empty and does not fail the plan.
  plan.previous_receipt = read_legacy_receipt(legacy_userdata_dir(root));
  // Moved last, because the lines above still read from the inventory.
  plan.inventory = std::move(*inventory);
  return plan;
}

}  // namespace kavri::migrate
