/*
 * Searches a program file for quoted key names and remembers the answers. A lookup stats the file
 * to form its cache key, collects the keys without a stored answer, scans for just those, stores
 * what it learned and then reads the answers back from the cache. The lock is released during the
 * scan so that a long read holds up no other caller, which also means that two callers may scan
 * the same file at once.
 */
#include "kavri/server/claude_config/cli_keys.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

namespace kavri::server::claude_config {

namespace fs = std::filesystem;

std::optional<std::set<std::string>> scan_file_for_keys(const fs::path& file, const std::vector<std::string>& keys,
                                                        std::size_t chunk) {
  std::vector<std::string> needles;
  std::size_t longest = 0;
  for (const auto& key : keys) {
    needles.push_back("\"" + key + "\"");
    longest = std::max(longest, needles.back().size());
  }
  std::set<std::string> found;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // At most `longest` bytes are carried over, so each read has room for at least `chunk`. With an
  // 11-byte needle and a chunk of 1, the buffer is 12 bytes and a full carry of 11 leaves 1 to
  // read.
  std::unique_ptr<char[]> buffer(new char[longest + chunk]);
  std::size_t carried = 0;
  bool failed = false;
  while (found.size() < keys.size()) {
    const ssize_t n = ::read(fd, buffer.get() + carried, longest + chunk - carried);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    const std::size_t filled = carried + static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // glibc's memmem skips ahead; a plain find stops at every quote, and the CLI's text is full of them
      if (needles[i].size() <= filled && !found.contains(keys[i]) &&
          ::memmem(buffer.get(), filled, needles[i].data(), needles[i].size()) != nullptr)
        found.insert(keys[i]);
    }
    // A needle cut off by the end of this read has fewer than `longest` bytes in the buffer, so
    // the tail holds all of its start. The old and new places can overlap, hence memmove.
    carried = std::min(longest, filled);
    std::memmove(buffer.get(), buffer.get() + filled - carried, carried);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return found;
}

std::map<std::string, std::optional<bool>> CliKeyCache::lookup(const std::optional<fs::path>& cli,
                                                               const std::vector<std::string>& keys) {
  std::map<std::string, std::optional<bool>> answers;
  for (const auto& key : keys) answers[key] = std::nullopt;
  if (!cli || keys.empty()) return answers;
  struct stat st{};
  if (::stat(cli->c_str(), &st) != 0) return answers;
  // The normal form lets /a/../b/claude and /b/claude share an entry; times before 1970 count as
  // second 0.
  const auto cache_key = std::make_pair(cli->lexically_normal(), std::max<std::int64_t>(st.st_mtim.tv_sec, 0));
  std::vector<std::string> to_scan;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(cache_key);
    for (const auto& key : keys)
      if (it == entries_.end() || !it->second.contains(key)) to_scan.push_back(key);
  }
  if (!to_scan.empty()) {
    auto found = scan_file_for_keys(*cli, to_scan);
    std::lock_guard lock(mutex_);
    ++scans_;
    if (!found) {
      for (const auto& key : to_scan) answers[key] = false;  // this call's answer only
    } else {
      auto& entry = entries_[cache_key];
      // An answer that another caller stored during the scan is kept, as emplace does not
      // overwrite.
      for (const auto& key : to_scan) entry.emplace(key, found->contains(key));
    }
  }
  // A stored answer replaces the `false` of a failed scan, in case another caller managed to read
  // the file meanwhile.
  std::lock_guard lock(mutex_);
  auto it = entries_.find(cache_key);
  if (it == entries_.end()) return answers;
  for (const auto& key : keys)
    if (auto known = it->second.find(key); known != it->second.end()) answers[key] = known->second;
  return answers;
}

std::size_t CliKeyCache::scans() const {
  std::lock_guard lock(mutex_);
  return scans_;
}

CliKeyCache& shared_cli_key_cache() {
  static CliKeyCache cache;
  return cache;
}

}  // namespace kavri::server::claude_config
