// The server's own folders (its state directory, with the owner's token, the pairing store and the
// settings that name the programs it runs) are never part of a workspace: no workspace method reads,
// writes, lists or searches a path inside one, whatever root the path comes through (a project at "/"
// holds every state directory), and none becomes a workspace root or a worktree.
//
// A server keeps its state directory private for as long as it lives by holding a PrivateDirectory; the
// checks below consult every folder held in the process.
#pragma once

#include <filesystem>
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

// Whether `path` lies within `root` (or is it), compared by whole components; neither is resolved.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

// Whether the resolved `path` is a private folder or lies inside one.
bool is_private_path(const std::filesystem::path& resolved);

// Whether `path`, resolved as far as it exists (a missing tail is joined as written, "." and ".." folded),
// is private: for folders that are to be created.
bool would_be_private(const std::filesystem::path& path);

// The private folders inside the resolved `root`, relative to it (never empty: a root inside a private
// folder is refused before anything lists it).
std::vector<std::filesystem::path> private_paths_within(const std::filesystem::path& resolved_root);

// Whether the root-relative `relative` (as git prints it, "/" between components) names one of
// `hidden` (as private_paths_within gave them) or something inside one.
bool hidden_relative_path(std::string_view relative, const std::vector<std::filesystem::path>& hidden);

}  // namespace kavri::server::workspace
