// Whether the installed Claude CLI mentions a settings key the schema does not describe: the program file
// is searched for the key in double quotes. The file can be a single executable of hundreds of megabytes,
// so it is streamed through one buffer, the search ends once every key is found, and answers are kept per
// (path, modification second) for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavri::server::claude_config {

inline constexpr std::size_t kScanChunkBytes = 8 * 1024 * 1024;

// The keys of `keys` whose needle ("\"key\"") occurs in the file; nothing when the file cannot be opened
// or a read fails (the answer would be incomplete). Reads at least `chunk` bytes at a time and carries
// the longest needle's length over, so a needle that straddles two reads is still seen.
std::optional<std::set<std::string>> scan_file_for_keys(const std::filesystem::path& file,
                                                        const std::vector<std::string>& keys,
                                                        std::size_t chunk = kScanChunkBytes);

class CliKeyCache {
 public:
  // Each key's answer: true or false once the file was read, none without a CLI path or when its metadata
  // cannot be read. An unreadable file answers false for this call only: that answer is not kept, so a
  // later call reads the file again.
  std::map<std::string, std::optional<bool>> lookup(const std::optional<std::filesystem::path>& cli,
                                                    const std::vector<std::string>& keys);

  // How many scans of a file ran, for tests and benchmarks.
  std::size_t scans() const;

 private:
  using Entry = std::map<std::string, bool, std::less<>>;
  mutable std::mutex mutex_;  // held only for the map operations, never during a scan
  std::map<std::pair<std::filesystem::path, std::int64_t>, Entry> entries_;
  std::size_t scans_ = 0;
};

// The process-wide cache the snapshot uses.
CliKeyCache& shared_cli_key_cache();

}  // namespace kavri::server::claude_config
