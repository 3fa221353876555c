#include "kavri/migrate/reclaim.hpp"

#include <cstdio>

#include <sys/stat.h>

#include "kavri/migrate/install_files.hpp"
#include "kavri/migrate/layout.hpp"
#include "kavri/migrate/plan.hpp"
#include "kavri/migrate/receipt.hpp"

namespace kavri::migrate {

namespace {

// The name the blocker texts give this server.
constexpr std::string_view kServerWord = "native";

void add_failure(std::vector<std::string>& failures, const fs::path& path, const std::error_code& ec) {
  failures.push_back(display_path(path) + ": " + ec.message());
}

}  // namespace

std::uint64_t tree_size(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec) return 0;
  if (st.type() == fs::file_type::symlink) return 0;
  if (st.type() == fs::file_type::directory) {
    std::uint64_t sum = 0;
    fs::directory_iterator it(path, ec);
    if (ec) return 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      sum += tree_size(it->path());
    }
    return sum;
  }
  struct ::stat raw {};
  return ::lstat(path.c_str(), &raw) == 0 ? static_cast<std::uint64_t>(raw.st_size) : 0;
}

void remove_tree_counting(const fs::path& path, std::uint64_t& freed, std::vector<std::string>& failures) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || st.type() == fs::file_type::not_found) {
    if (ec && ec != std::errc::no_such_file_or_directory) add_failure(failures, path, ec);
    return;
  }
  if (st.type() == fs::file_type::directory) {
    fs::directory_iterator it(path, ec);
    if (ec) {
      add_failure(failures, path, ec);
    } else {
      std::vector<fs::path> entries;
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
      }
      for (const auto& e : entries) remove_tree_counting(e, freed, failures);
    }
    if (!fs::remove(path, ec) || ec) add_failure(failures, path, ec ? ec : std::make_error_code(std::errc::io_error));
    return;
  }
  std::uint64_t size = 0;
  if (st.type() != fs::file_type::symlink) {
    struct ::stat raw {};
    if (::lstat(path.c_str(), &raw) == 0) size = static_cast<std::uint64_t>(raw.st_size);
    // A read-only file is made writable first; its directory's permission decides the removal anyway.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  }
  if (!fs::remove(path, ec) || ec) {
    add_failure(failures, path, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    return;
  }
  freed += size;
}

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) * (1.0 / 1024.0);
  std::size_t unit = 0;
  while (unit < 3 && value >= 1024.0) {
    value *= 1.0 / 1024.0;
    ++unit;
  }
  // printf rounds an exact decimal tie to even in the default rounding mode.
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

LegacyReclaimPlan plan_legacy_reclaim(const fs::path& root, LegacyHost& host, const std::optional<fs::path>& unit) {
  LegacyReclaimPlan plan;
  plan.root = root;
  const auto runtime = legacy_runtime_dir(root);
  std::error_code ec;
  const auto own = fs::symlink_status(runtime, ec);
  const bool runtime_exists = !ec && own.type() != fs::file_type::not_found;
  if (auto names = list_dir_names(runtime / "versions")) plan.versions = std::move(*names);

  const bool launcher_tree = is_js_launcher_tree(root, plan.versions);
  if (!launcher_tree && runtime_exists)
    plan.blockers.push_back(display_path(runtime) +
                            " is not the JavaScript launcher's tree (no service-launcher.mjs, node, or "
                            "versions/*/node_modules/kavricode); leaving it alone");
  if (is_legacy_import_pending(root))
    plan.blockers.push_back(display_path(legacy_state_db_path(root)) + " has not been imported into the " +
                            std::string(kServerWord) + " store yet; run `kavri migrate legacy` first");

  const auto runtime_file = legacy_server_runtime_path(root);
  if (auto text = read_whole_file(runtime_file); text && lossy_utf8(*text) == *text) {
    if (auto record = decode_server_runtime_file(*text)) {
      if (host.is_process_alive(record->pid))
        plan.blockers.push_back("a legacy server is still running (pid " + std::to_string(record->pid) +
                                "); stop it first");
      else
        plan.server_runtime_file = runtime_file;
    }
  }
  if (unit)
    if (auto text = read_whole_file(*unit); text && lossy_utf8(*text) == *text && unit_starts_js_launcher(*text))
      plan.blockers.push_back(display_path(*unit) + " still starts the JavaScript launcher; install the " +
                              std::string(kServerWord) + " service (`kavri service install`) first");

  const auto launcher = legacy_bin_dir(root) / "kavri";
  if (starts_with_shebang(launcher)) plan.launcher_script = launcher;
  if (runtime_exists && launcher_tree) {
    plan.runtime_dir = runtime;
    plan.runtime_bytes = tree_size(runtime);
  }
  // Only an install that was imported here is cleaned up: without a receipt, a `runtime/node` may be
  // anything.
  const bool leftovers = plan.runtime_dir || plan.launcher_script || plan.server_runtime_file;
  const auto receipt_path = legacy_userdata_dir(root) / kReceiptFileName;
  if (leftovers && !read_legacy_receipt(legacy_userdata_dir(root)))
    plan.blockers.push_back(display_path(receipt_path) +
                            " is missing; no import happened here, so the earlier install is left alone");
  return plan;
}

LegacyReclaimReport execute_legacy_reclaim(const LegacyReclaimPlan& plan) {
  LegacyReclaimReport report;
  if (!plan.blockers.empty()) return report;
  if (plan.runtime_dir) remove_tree_counting(*plan.runtime_dir, report.freed_bytes, report.failures);
  std::error_code ec;
  if (plan.launcher_script && (!fs::remove(*plan.launcher_script, ec) || ec))
    add_failure(report.failures, *plan.launcher_script, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
  if (plan.server_runtime_file && !fs::remove(*plan.server_runtime_file, ec) && ec &&
      ec != std::errc::no_such_file_or_directory)
    add_failure(report.failures, *plan.server_runtime_file, ec);
  return report;
}

std::optional<std::pair<LegacyReclaimPlan, LegacyReclaimReport>> reclaim_legacy_runtime(const fs::path& state_dir,
                                                                                        LegacyHost& host) {
  if (!state_dir.has_parent_path()) return std::nullopt;
  std::optional<fs::path> unit;
  if (auto home = legacy_home_dir()) unit = legacy_systemd_unit_path(*home);
  auto plan = plan_legacy_reclaim(state_dir.parent_path(), host, unit);
  if (plan.blockers.empty() && !plan.runtime_dir && !plan.launcher_script && !plan.server_runtime_file)
    return std::nullopt;
  auto report = execute_legacy_reclaim(plan);
  return std::make_pair(std::move(plan), std::move(report));
}

}  // namespace kavri::migrate
