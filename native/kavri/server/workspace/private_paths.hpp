// The server's own folders (its state directory, with the owner's token, the pairing store and the
// settings that name the programs it runs) are never part of a workspace: no workspace method reads,
// writes, lists or searches a path inside one, whatever root the path comes through (a project at "/"
// holds every state directory), and none becomes a workspace root or a worktree.
//
// A server keeps its state directory private for as long as it lives by holding a PrivateDirectory; the
// checks below consult every folder held in the process. The user's secret folders (keys, logins, the agent
// programs' configuration) are private too while a SecretFoldersHidden lives on the calling thread: a client
// other than the owner never reaches into them.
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
  explicit PrivateDirectory(const std::filesystem::path& dir);
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

 private:
  std::filesystem::path dir_;
};

// Reads one environment variable; nothing when it is unset. An empty function reads the process.
using SecretFolderEnv = std::function<std::optional<std::string>(const char* name)>;

// The user's secret folders, each resolved as far as it exists: ".ssh", ".gnupg", ".claude", ".codex" and
// ".config" in the home folder (HOME, else USERPROFILE), and where GNUPGHOME, Claude's configuration folder
// (CLAUDE_CONFIG_DIR), Codex's home (CODEX_HOME) and XDG_CONFIG_HOME put them. None without a home or a
// variable.
std::vector<std::filesystem::path> user_secret_folders(const SecretFolderEnv& getenv = {});

// While one lives on a thread, the checks below count the user's secret folders (as they were when it was
// made) among the private folders on that thread; the workspace work of a call from any client but the
// owner runs under one. They nest.
class SecretFoldersHidden {
 public:
  SecretFoldersHidden();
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

// Whether `path`, resolved as far as it exists (a missing tail is joined as written, "." and ".." folded),
// is private: for folders that are to be created.
bool would_be_private(const std::filesystem::path& path);

// The folder that `path` (resolved as far as it exists) would hide by holding it, when a workspace root or
// a worktree were made there: a state directory or one of the user's secret folders (read through `getenv`)
// equal to it or inside it; nothing otherwise.
std::optional<std::filesystem::path> held_private_folder(const std::filesystem::path& path,
                                                         const SecretFolderEnv& getenv = {});

// The private folders inside the resolved `root`, relative to it (never empty: a root inside a private
// folder is refused before anything lists it).
std::vector<std::filesystem::path> private_paths_within(const std::filesystem::path& resolved_root);

// Whether the root-relative `relative` (as git prints it, "/" between components) names one of
// `hidden` (as private_paths_within gave them) or something inside one.
bool hidden_relative_path(std::string_view relative, const std::vector<std::filesystem::path>& hidden);

}  // namespace kavri::server::workspace
