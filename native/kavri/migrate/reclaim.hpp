// Removing what the retired runtime left behind (the `runtime` tree, a script `bin/kavri`, a stale
// `server-runtime.json`) once that is plainly safe: an import happened here (its receipt exists), the tree
// is the earlier launcher's, no recorded server runs and no unit still starts the launcher.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/migrate/host.hpp"

namespace kavri::migrate {

struct LegacyReclaimPlan {
  std::filesystem::path root;
  std::vector<std::string> versions;
  std::vector<std::string> blockers;
  std::optional<std::filesystem::path> runtime_dir;
  std::optional<std::filesystem::path> launcher_script;
  std::optional<std::filesystem::path> server_runtime_file;
  std::uint64_t runtime_bytes = 0;
};

struct LegacyReclaimReport {
  std::vector<std::string> failures;
  std::uint64_t freed_bytes = 0;
};

LegacyReclaimPlan plan_legacy_reclaim(const std::filesystem::path& root, LegacyHost& host,
                                      const std::optional<std::filesystem::path>& unit);
LegacyReclaimReport execute_legacy_reclaim(const LegacyReclaimPlan& plan);
// None when there is nothing to do and nothing blocks.
std::optional<std::pair<LegacyReclaimPlan, LegacyReclaimReport>> reclaim_legacy_runtime(
    const std::filesystem::path& state_dir, LegacyHost& host);

// Links are never followed and count 0 bytes.
void remove_tree_counting(const std::filesystem::path& path, std::uint64_t& freed, std::vector<std::string>& failures);
std::uint64_t tree_size(const std::filesystem::path& path);
// "1023 B", "1.2 KiB", "1024.0 KiB", "1.0 MiB", … up to TiB; one decimal, ties to even.
std::string format_byte_size(std::uint64_t bytes);

}  // namespace kavri::migrate
