// Stamps of the files git reads to answer a question about a folder, so that an answer can be kept while
// none of them changed. A stamp is text: each file's path and, when it exists, its inode, size and
// modification time (a rewrite through rename changes the inode; one in place the size or the time).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kavri::server::workspace {

// The git folder of the work tree holding `cwd`: the nearest ".git" upwards (a folder, or a "gitdir:" file
// naming one); nothing when there is none.
std::optional<std::filesystem::path> work_tree_git_dir(const std::string& cwd);

// A stamp of every configuration file git reads from `cwd` (the repository's, the worktree's, the user's
// and the system's; a missing file counts too), or nothing when the repository's folder cannot be found
// from `cwd` by walking up to a ".git" (then nothing is kept).
std::optional<std::string> git_config_stamp(const std::string& cwd);

// A stamp of what says where `cwd`'s work tree is and whether its HEAD names a commit: the folder itself,
// the configuration (git_config_stamp), the git folder's HEAD and the branch it names (its loose ref and
// the packed refs). Nothing when no ".git" is found upwards or the folder is missing.
std::optional<std::string> git_head_stamp(const std::string& cwd);

}  // namespace kavri::server::workspace
