#include "kavri/server/workspace/private_paths.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

namespace kavri::server::workspace {

namespace fs = std::filesystem;

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<fs::path> dirs;  // one entry per holder
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::vector<fs::path> private_dirs() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.dirs;
}

fs::path resolved_or_normal(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return path.lexically_normal();
  return resolved;
}

}  // namespace

PrivateDirectory::PrivateDirectory(const fs::path& dir) : dir_(resolved_or_normal(fs::absolute(dir))) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.dirs.push_back(dir_);
}

PrivateDirectory::~PrivateDirectory() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = std::find(r.dirs.begin(), r.dirs.end(), dir_); it != r.dirs.end()) r.dirs.erase(it);
}

bool path_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last component of a root written with a trailing '/'
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool is_private_path(const fs::path& resolved) {
  for (const fs::path& dir : private_dirs())
    if (path_within(resolved, dir)) return true;
  return false;
}

bool would_be_private(const fs::path& path) { return is_private_path(resolved_or_normal(fs::absolute(path))); }

std::vector<fs::path> private_paths_within(const fs::path& resolved_root) {
  std::vector<fs::path> inside;
  for (const fs::path& dir : private_dirs()) {
    if (dir == resolved_root || !path_within(dir, resolved_root)) continue;
    fs::path relative = dir.lexically_relative(resolved_root);
    if (!relative.empty() && relative != ".") inside.push_back(std::move(relative));
  }
  return inside;
}

bool hidden_relative_path(std::string_view relative, const std::vector<fs::path>& hidden) {
  if (hidden.empty()) return false;
  const fs::path path = fs::path(relative).lexically_normal();
  for (const fs::path& dir : hidden)
    if (path_within(path, dir)) return true;
  return false;
}

}  // namespace kavri::server::workspace
