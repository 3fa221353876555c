/*
 * Decides which paths are private by comparing them, component by component, with two sets:
 * folders registered for the whole process behind a mutex, and a thread-local snapshot of secret
 * folders and home. PrivateDirectory fills the first for its lifetime, a hiding
 * SecretFoldersHidden the second. Functions with a `resolved` parameter compare it as given, so
 * the caller resolves links first; would_be_private and held_private_folder do that themselves.
 */
#include "kavri/server/workspace/private_paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "kavri/server/catalog/codex_catalog.hpp"
#include "kavri/server/claude_config/config_dir.hpp"
#include "kavri/server/workspace/worktree.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::workspace {

namespace fs = std::filesystem;

namespace {

// Below these nothing is a root or worktree of any client's but the owner's.
constexpr std::string_view kSystemFolders[] = {"/bin",  "/boot", "/dev",  "/etc", "/lib", "/lib32",   "/lib64",
                                               "/libx32", "/proc", "/root", "/run", "/sbin", "/sys",   "/usr",
                                               "/var",  "/Library", "/System", "/private/etc"};

struct Held {
  fs::path dir;
  fs::path worktrees;
};

struct Registry {
  std::mutex mutex;
  std::vector<Held> dirs;  // one entry per holder
};

// Built on first use. A holder's constructor calls this, so the registry is complete before the
// holder is and outlives even a holder with static storage.
Registry& registry() {
  static Registry instance;
  return instance;
}

// What this thread hides, taken when its outermost hiding SecretFoldersHidden was made.
struct Hidden {
  std::vector<fs::path> secret_folders;
  std::optional<fs::path> home;  // whose dot-entries are hidden; never the filesystem root
};
// A thread started inside a hiding scope begins with this empty, so work handed to another thread
// needs its own SecretFoldersHidden there.
thread_local std::optional<Hidden> hidden_here;

// Returns a copy, so callers compare paths without the lock and a holder may come or go meanwhile.
std::vector<Held> held_dirs() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.dirs;
}

std::vector<fs::path> state_dirs() {
  std::vector<fs::path> dirs;
  for (Held& held : held_dirs()) dirs.push_back(std::move(held.dir));
  return dirs;
}

std::vector<fs::path> private_dirs() {
  std::vector<fs::path> dirs = state_dirs();
  if (hidden_here) dirs.insert(dirs.end(), hidden_here->secret_folders.begin(), hidden_here->secret_folders.end());
  return dirs;
}

// The dot-entry of the hidden home folder that `resolved` is or lies in, outside the servers' worktrees.
std::optional<fs::path> home_dot_entry_of(const fs::path& resolved) {
  if (!hidden_here || !hidden_here->home) return std::nullopt;
  const fs::path& home = *hidden_here->home;
  if (!path_within(resolved, home)) return std::nullopt;
  const fs::path below = resolved.lexically_relative(home);
  if (below.empty() || below == ".") return std::nullopt;
  // With home /home/u, /home/u/.aws/credentials is judged by ".aws" and is private;
  // /home/u/src/.github is judged by "src" and is not.
  const std::string first = below.begin()->string();
  if (!first.starts_with('.') || first == "." || first == "..") return std::nullopt;
  for (const Held& held : held_dirs())
    if (path_within(resolved, held.worktrees)) return std::nullopt;
  return home / first;
}

// Links are followed in the part that exists and the missing tail is appended; on an error only
// "." and ".." are folded, textually.
fs::path resolved_or_normal(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return path.lexically_normal();
  return resolved;
}

// Unset, empty and non-UTF-8 values all count as unset, so an empty HOME still falls through to
// USERPROFILE.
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
    // Two settings that resolve to one folder give one entry; the first keeps its place, which
    // decides what held_private_folder reports.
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

// Only the guard that finds hidden_here empty fills it and later clears it. An inner guard keeps
// the outer snapshot even if HOME has changed, and one made with `hide` false inside a hiding one
// lifts nothing. Guards must end on their own thread, innermost first.
SecretFoldersHidden::SecretFoldersHidden(bool hide) : outermost_(hide && !hidden_here) {
  if (!outermost_) return;
  Hidden hidden{.secret_folders = user_secret_folders(), .home = std::nullopt};
  std::optional<std::string> home = secret_env({}, "HOME");
  if (!home) home = secret_env({}, "USERPROFILE");
  if (home && fs::path(*home).is_absolute()) {
    fs::path resolved = resolved_or_normal(fs::path(*home));
    if (!resolved.has_filename() && resolved != resolved.root_path()) resolved = resolved.parent_path();
    // Every absolute path lies within "/", so recording it as home would make the home exemption
    // in non_owner_refusal cover the system folders too.
    if (resolved != resolved.root_path()) hidden.home = std::move(resolved);
  }
  hidden_here = std::move(hidden);
}

SecretFoldersHidden::~SecretFoldersHidden() {
  if (outermost_) hidden_here.reset();
}

// Both paths are fixed here, because fs::absolute depends on the current directory and the
// destructor must find the very values that were registered.
PrivateDirectory::PrivateDirectory(const fs::path& dir)
    : dir_(resolved_or_normal(fs::absolute(dir))), worktrees_(resolved_or_normal(worktrees_root(fs::absolute(dir)))) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.dirs.push_back(Held{dir_, worktrees_});
}

PrivateDirectory::~PrivateDirectory() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = std::find_if(r.dirs.begin(), r.dirs.end(),
                         [this](const Held& held) { return held.dir == dir_ && held.worktrees == worktrees_; });
  // Erases a single entry, so a folder held twice stays private until its second holder ends.
  if (it != r.dirs.end()) r.dirs.erase(it);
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
  return home_dot_entry_of(resolved).has_value();
}

// Reads the registry alone, so the answer does not depend on whether the calling thread hides
// secret folders.
bool in_state_directory(const fs::path& resolved) {
  for (const fs::path& dir : state_dirs())
    if (path_within(resolved, dir)) return true;
  return false;
}

// The order matters: secret folders and dot-entries are refused before the home exemption, which
// would otherwise let ~/.ssh through, and that exemption precedes the system folders, so a home
// under /var stays usable.
std::optional<RefusedFolder> non_owner_refusal(const fs::path& resolved) {
  if (!hidden_here) return std::nullopt;
  for (const fs::path& secret : hidden_here->secret_folders)
    if (path_within(resolved, secret))
      return RefusedFolder{RefusedFolder::Kind::private_folder, secret, resolved == secret};
  if (auto entry = home_dot_entry_of(resolved))
    return RefusedFolder{RefusedFolder::Kind::private_folder, *entry, resolved == *entry};
  if (hidden_here->home && path_within(resolved, *hidden_here->home)) return std::nullopt;
  for (std::string_view text : kSystemFolders) {
    const fs::path folder(text);
    if (path_within(resolved, folder))
      return RefusedFolder{RefusedFolder::Kind::system_folder, folder, resolved == folder};
  }
  return std::nullopt;
}

bool would_be_private(const fs::path& path) { return is_private_path(resolved_or_normal(fs::absolute(path))); }

// Looks the opposite way from is_private_path: the folder must lie in `path`. For ~/.config/nvim
// nothing is returned, though would_be_private can be true for it. State directories come first in
// the list, so they are reported before secret folders.
std::optional<fs::path> held_private_folder(const fs::path& path, const SecretFolderEnv& getenv) {
  const fs::path where = resolved_or_normal(fs::absolute(path));
  std::vector<fs::path> folders = private_dirs();
  for (fs::path& secret : user_secret_folders(getenv)) folders.push_back(std::move(secret));
  for (const fs::path& folder : folders)
    if (path_within(folder, where)) return folder;
  return std::nullopt;
}

std::vector<fs::path> private_paths_within(const fs::path& resolved_root) {
  // These folders are listed whether or not they exist, while the dot-entries added below come
  // from the disk. A .ssh found both ways appears once in the result.
  std::vector<fs::path> dirs = private_dirs();
  if (hidden_here && hidden_here->home && path_within(*hidden_here->home, resolved_root)) {
    std::error_code ec;
    for (fs::directory_iterator it(*hidden_here->home, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& entry = it->path();
      if (entry.filename().string().starts_with('.') && home_dot_entry_of(entry)) dirs.push_back(entry);
    }
  }
  std::vector<fs::path> inside;
  for (const fs::path& dir : dirs) {
    // The root itself is skipped, since its relative form "." names no folder inside it.
    if (dir == resolved_root || !path_within(dir, resolved_root)) continue;
    fs::path relative = dir.lexically_relative(resolved_root);
    if (!relative.empty() && relative != "." &&
        std::find(inside.begin(), inside.end(), relative) == inside.end())
      inside.push_back(std::move(relative));
  }
  return inside;
}

// Both sides are relative to the same root and compared by component: with `hidden` holding .aws,
// ".aws/credentials" matches and ".awsx" does not.
bool hidden_relative_path(std::string_view relative, const std::vector<fs::path>& hidden) {
  if (hidden.empty()) return false;
  const fs::path path = fs::path(relative).lexically_normal();
  for (const fs::path& dir : hidden)
    if (path_within(path, dir)) return true;
  return false;
}

}  // namespace kavri::server::workspace
