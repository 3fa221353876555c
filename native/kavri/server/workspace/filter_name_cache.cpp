/*
 * Keeps, for each folder, the names last stored and the stamp they were stored under, behind one
 * mutex. A lookup whose stamp differs is a miss, and the next store replaces the old entry.
 */
#include "kavri/server/workspace/filter_name_cache.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace kavri::server::workspace {

namespace {

// Enough for every repository a server watches; past it the memory starts over.
constexpr std::size_t kMaxCachedFolders = 256;

struct Cached {
  std::string stamp;
  std::vector<std::string> names;
};

std::mutex cache_mutex;
std::map<std::string, Cached, std::less<>> cache;

}  // namespace

std::optional<std::vector<std::string>> cached_filter_names(const std::string& cwd, const std::string& stamp) {
  std::lock_guard lock(cache_mutex);
  auto it = cache.find(cwd);
  if (it == cache.end() || it->second.stamp != stamp) return std::nullopt;
  // Returns a copy, because another thread may replace the entry once the lock is released.
  return it->second.names;
}

void cache_filter_names(const std::string& cwd, std::string stamp, std::vector<std::string> names) {
  std::lock_guard lock(cache_mutex);
  // Replacing a folder already held doesn't grow the map, so only a new one, the 257th, clears it.
  if (cache.size() >= kMaxCachedFolders && !cache.contains(cwd)) cache.clear();
  cache.insert_or_assign(cwd, Cached{std::move(stamp), std::move(names)});
}

}  // namespace kavri::server::workspace
