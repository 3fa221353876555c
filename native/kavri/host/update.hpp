// The update flow: the verified manifest, the version comparison, the archive with its digest, and the swap
// of the program file. It installs what the feed names, only when that is newer than the running version.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "kavri/host/fetch.hpp"
#include "kavri/host/install.hpp"
#include "kavri/host/manifest.hpp"
#include "kavri/host/update_error.hpp"

namespace kavri::host {

struct HostUpdateRequest {
  ReleaseFeed feed;
  ReleaseTrust trust;
  std::string current_version;
  std::filesystem::path program_path;
  FetchLimits limits;
  std::vector<std::string> program_names = server_program_names();  // the program's names in the archive
};

struct UpToDate {
  std::string current_version;
};
struct Updated {
  std::string from_version;
  std::string to_version;
  std::filesystem::path program_path;
};
using HostUpdateOutcome = std::variant<UpToDate, Updated>;

std::expected<HostUpdateOutcome, HostUpdateError> apply_host_update(const HostUpdateRequest& request);

// What the running process needs to build a request: everything but its own path.
struct SelfUpdateSettings {
  ReleaseFeed feed;
  ReleaseTrust trust;
  std::string current_version;
  FetchLimits limits;
  // Empty: the running program's own file.
  std::filesystem::path program_path;
  std::vector<std::string> program_names = server_program_names();
};

// The blocking task: the program's path (by default /proc/self/exe resolved), then the flow; failures as the
// text a client sees.
std::expected<HostUpdateOutcome, std::string> server_self_update_task(const SelfUpdateSettings& settings);

}  // namespace kavri::host
