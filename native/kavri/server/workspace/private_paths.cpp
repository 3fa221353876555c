#include "kavri/server/workspace/private_paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "kavri/server/catalog/codex_catalog.hpp"
#include "kavri/server/claude_config/config_dir.hpp"
#include "kavri/support/process/pipe.hpp"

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

// The secret folders this thread hides, taken when its outermost SecretFoldersHidden was made.
thread_local std::optional<std::vector<fs::path>> hidden_secret_folders;

std::vector<fs::path> private_dirs() {
  std::vector<fs::path> dirs;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    dirs = r.dirs;
  }
  if (hidden_secret_folders) dirs.insert(dirs.end(), hidden_secret_folders->begin(), hidden_secret_folders->end());
  return dirs;
}

fs::path resolved_or_normal(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return path.lexically_normal();
  return resolved;
}

std::optional<std::string> secret_env(const SecretFolderEnv& getenv, const char* name) {
  std::optional<std::string> value;
  if (getenv) {
    value = getenv(name);
  } else if (const char* set = std::getenv(name)) {
    value = std::string(set);
  }
  if (!value || value->empty() || !support::process::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::vector<fs::path> user_secret_folders(const SecretFolderEnv& getenv) {
  std::vector<fs::path> folders;
  auto add = [&folders](const fs::path& folder) {
    if (!folder.is_absolute()) return;  // a relative setting names nothing we could hide
    fs::path resolved = resolved_or_normal(folder);
    if (std::find(folders.begin(), folders.end(), resolved) == folders.end()) folders.push_back(std::move(resolved));
  };
  std::optional<std::string> home = secret_env(getenv, "HOME");
  if (!home) home = secret_env(getenv, "USERPROFILE");
  if (home) {
    for (const char* name : {".ssh", ".gnupg", ".claude", ".codex", ".config"}) add(fs::path(*home) / name);
  }
  const claude_config::GetEnv read = [&getenv](const char* name) { return secret_env(getenv, name); };
  for (const char* name : {"GNUPGHOME", "XDG_CONFIG_HOME"})
    if (auto set = read(name)) add(fs::path(*set));
  if (auto claude = claude_config::claude_config_dir(read)) add(*claude);
  if (auto codex = catalog::codex_home_dir(read)) add(*codex);
  return folders;
}

SecretFoldersHidden::SecretFoldersHidden() : outermost_(!hidden_secret_folders) {
  if (outermost_) hidden_secret_folders = user_secret_folders();
}

SecretFoldersHidden::~SecretFoldersHidden() {
  if (outermost_) hidden_secret_folders.reset();
}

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

std::optional<fs::path> held_private_folder(const fs::path& path, const SecretFolderEnv& getenv) {
  const fs::path where = resolved_or_normal(fs::absolute(path));
  std::vector<fs::path> folders = private_dirs();
  for (fs::path& secret : user_secret_folders(getenv)) folders.push_back(std::move(secret));
  for (const fs::path& folder : folders)
    if (path_within(folder, where)) return folder;
  return std::nullopt;
}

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
