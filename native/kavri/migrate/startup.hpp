// The two steps a server start runs for an earlier install beside its state directory: the import (on the
// starting thread, before the store opens; its failures are logged and the start goes on) and the reclaim
// of the retired runtime (on the blocking pool; one log line).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/migrate/host.hpp"

namespace kavri::migrate {

inline constexpr std::string_view kStartupLogTarget = "kavri_desktop_lib::embedded";

void import_legacy_install_at_start(const std::filesystem::path& install_root, LegacyHost& host);
void reclaim_legacy_runtime_at_start(const std::filesystem::path& state_dir, LegacyHost& host);

// The log form of a list: ["a", "b\\c"], each item quoted with its quotes, backslashes and controls escaped.
std::string log_list(const std::vector<std::string>& items);

}  // namespace kavri::migrate
