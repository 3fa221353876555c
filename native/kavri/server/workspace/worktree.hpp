// Worktrees of the git driver: a second checkout of a project's repository on its own branch, by default
// in the server's worktrees folder (`worktrees` beside the state directory). Blocking, stateless.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::workspace {

// `worktrees` in the parent of the state directory; in the state directory itself when it has no parent.
std::filesystem::path worktrees_root(const std::filesystem::path& state_dir);

// Where a worktree goes when the client names no path: root / the repository folder's name ("repo" when
// `cwd` has none) / the branch with every "/" replaced by "-".
std::filesystem::path default_worktree_path(const std::filesystem::path& root, const std::string& cwd,
                                            const std::string& branch);

struct CreateWorktreeRequest {
  std::string ref_name;                     // what the worktree starts from
  std::optional<std::string> new_ref_name;  // the branch to create there
  std::optional<std::string> base_ref_name; // recorded as the branch's merge base for `gh`
  std::optional<std::string> path;          // relative paths count from `cwd`
};

// Whether a worktree may be made at the client's `path` (relative paths count from `cwd`): resolved as far
// as it exists, it lies under the worktrees `root` or inside `cwd` (a folder of a project), and outside the
// server's own folders. Blocking (file system).
bool worktree_path_allowed(const std::string& cwd, const std::string& path, const std::filesystem::path& root);

// Why no client but the owner may make a worktree at the client's `path`: it would put the branch's files
// where an agent reads the programs it runs (claude_config::agent_program_file_refusal of the whole target
// path, as written and resolved as far as it exists). Nothing when it may. Blocking (file system).
std::optional<std::string_view> worktree_program_folder_refusal(const std::string& cwd, const std::string& path);

// Adds the worktree (`git worktree add`, the repository's hooks run) and, with both a new branch and a
// base, sets branch.{new}.gh-merge-base to the base without its remote part (failure ignored).
// {"worktree": {"path", "refName"}}.
std::expected<support::Json, GitCommandError> create_worktree(const std::string& cwd,
                                                             const CreateWorktreeRequest& request,
                                                             const std::filesystem::path& root);

// `git worktree remove [--force]`, then `git worktree prune` (failure ignored).
std::expected<void, GitCommandError> remove_worktree(const std::string& cwd, const std::string& path, bool force);

}  // namespace kavri::server::workspace
