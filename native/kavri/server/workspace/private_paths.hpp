// The server's own folders (its state directory, with the owner's token, the pairing store and the
// settings that name the programs it runs) are never part of a workspace: no workspace method reads,
// writes, lists or searches a path inside one, whatever root the path comes through (a project at "/"
// holds every state directory), and none becomes a workspace root or a worktree.
//
// A server keeps its state directory private for as long as it lives by holding a PrivateDirectory; the
// checks below consult every folder held in the process. While a SecretFoldersHidden lives on the calling
// thread, that thread works for a client other than the owner, and more is private there: the user's secret
// folders (keys, logins, the agent programs' configuration) and every entry of the home folder whose name
// begins with "." (~/.aws, ~/.kube, ~/.docker, ~/.local, ~/.password-store, ~/.netrc, ...), everything below
// one included; the server's own worktrees folder is the one exception, since the threads' worktrees live
// there. Such a client's roots and worktrees are never in a system folder either (non_owner_refusal).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::server::workspace {

class PrivateDirectory {
 public:
  // `dir` is resolved (links, "..") now; a folder that cannot be resolved is kept as written.
  // Its worktrees folder (worktree.hpp's worktrees_root) is the one place inside a home dot-entry that
  // other clients reach: the server makes the threads' worktrees there.
  explicit PrivateDirectory(const std::filesystem::path& dir);
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

 private:
  std::filesystem::path dir_;
  std::filesystem::path worktrees_;
};

// Reads one environment variable; nothing when it is unset. An empty function reads the process.
using SecretFolderEnv = std::function<std::optional<std::string>(const char* name)>;

// The user's secret folders, each resolved as far as it exists: ".ssh", ".gnupg", ".claude", ".codex" and
// ".config" in the home folder (HOME, else USERPROFILE), and where GNUPGHOME, Claude's configuration folder
// (CLAUDE_CONFIG_DIR), Codex's home (CODEX_HOME) and XDG_CONFIG_HOME put them. None without a home or a
// variable.
std::vector<std::filesystem::path> user_secret_folders(const SecretFolderEnv& getenv = {});

// While one lives on a thread, the checks below count the user's secret folders and the home folder's
// dot-entries (HOME, else USERPROFILE, as they were when it was made) among the private folders on that
// thread; the work of a call from any client but the owner runs under one (`hide` false: one that hides
// nothing, for the owner's calls). They nest.
class SecretFoldersHidden {
 public:
  SecretFoldersHidden() : SecretFoldersHidden(true) {}
  explicit SecretFoldersHidden(bool hide);
  ~SecretFoldersHidden();
  SecretFoldersHidden(const SecretFoldersHidden&) = delete;
  SecretFoldersHidden& operator=(const SecretFoldersHidden&) = delete;

 private:
  bool outermost_;
};

// Whether `path` lies within `root` (or is it), compared by whole components; neither is resolved.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

// Whether the resolved `path` is a private folder or lies inside one.
bool is_private_path(const std::filesystem::path& resolved);

// Whether the resolved `path` is a state directory held in the process or lies inside one.
bool in_state_directory(const std::filesystem::path& resolved);

// On a thread that works for a client other than the owner (a hiding SecretFoldersHidden lives), why the
// resolved `path` can be no root or worktree of that client: the private folder it lies in or is (a secret
// folder, a dot-entry of the home folder), or the system folder it lies in or is ("/bin", "/boot", "/dev",
// "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/root", "/run", "/sbin", "/sys", "/usr", "/var",
// and macOS's "/Library", "/System" and "/private/etc", where its /etc leads), unless it lies inside the home
// folder (a home at /root or /var/lib/{user} is the user's own). The folder and whether `path` is it;
// nothing otherwise, and always nothing on the owner's threads.
struct RefusedFolder {
  enum class Kind { private_folder, system_folder } kind;
  std::filesystem::path folder;
  bool is_it = false;
};
std::optional<RefusedFolder> non_owner_refusal(const std::filesystem::path& resolved);

// Whether `path`, resolved as far as it exists (a missing tail is joined as written, "." and ".." folded),
// is private: for folders that are to be created.
bool would_be_private(const std::filesystem::path& path);

// The folder that `path` (resolved as far as it exists) would hide by holding it, when a workspace root or
// a worktree were made there: a state directory or one of the user's secret folders (read through `getenv`)
// equal to it or inside it; nothing otherwise.
std::optional<std::filesystem::path> held_private_folder(const std::filesystem::path& path,
                                                         const SecretFolderEnv& getenv = {});

// The private folders inside the resolved `root`, relative to it (never empty: a root inside a private
// folder is refused before anything lists it). For a root that is or holds the home folder, on a thread that
// hides the secret folders, the home folder's dot-entries as they are now.
std::vector<std::filesystem::path> private_paths_within(const std::filesystem::path& resolved_root);

// Whether the root-relative `relative` (as git prints it, "/" between components) names one of
// `hidden` (as private_paths_within gave them) or something inside one.
bool hidden_relative_path(std::string_view relative, const std::vector<std::filesystem::path>& hidden);

}  // namespace kavri::server::workspace
