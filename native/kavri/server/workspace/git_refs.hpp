// Repository facts and the small ref operations of the git driver: the bodies of `vcs.createRef`,
// `vcs.switchRef`, `vcs.init` and `vcs.pull`. Blocking, stateless: callers run them on the child-process
// pool. Ref names from clients must pass check_client_ref_name before they reach these functions.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::workspace {

// A ref name a client sent, checked before it is handed to git: a name that begins with "-" is refused
// without running git (it would read as an option); any other must pass `git check-ref-format --branch`
// (run in `cwd`). Refusal: `invalid_params` "{param} is not a valid ref name".
std::expected<void, RpcError> check_client_ref_name(const std::string& cwd, std::string_view param,
                                                    const std::string& name);

// Where `cwd` lies in its work tree, found the way git finds the repository: the nearest folder upwards that
// holds ".git". Nothing when none does.
struct WorkTreePlace {
  std::filesystem::path top;
  std::string prefix;  // the folder of `cwd` below the top: "" at the top, else "dir/sub/"
};
std::optional<WorkTreePlace> work_tree_place(const std::string& cwd);
// The argument that holds a git run to that work tree ("--work-tree={top}", before the command), whatever
// the repository's configuration names (core.worktree); none without a place.
std::vector<std::string> work_tree_pin(const std::optional<WorkTreePlace>& place);

// `git rev-parse --is-inside-work-tree` printed exactly "true", and the top of the work tree is where git
// found the repository: the nearest folder at or above `cwd` holding a ".git" entry. A repository whose
// configuration puts its work tree elsewhere (core.worktree, at a folder above the project or at "/") is
// none: its status and diffs would name files outside the folder it was found in.
bool is_git_work_tree(const std::string& cwd);
// The branch HEAD names (also an unborn one); nothing on a detached HEAD or a failed run.
std::optional<std::string> current_branch_name(const std::string& cwd);
// `git remote` succeeded and printed something.
bool has_primary_remote(const std::string& cwd);

// {"refName": ref_name}; `git switch -c` when `switch_ref`, else `git branch`.
std::expected<support::Json, GitCommandError> create_ref(const std::string& cwd, const std::string& ref_name,
                                                        bool switch_ref);
// Switches to the local branch (ref_name without a leading "origin/"), creating it to track ref_name when
// it does not exist; {"refName": the branch afterwards, or null}.
std::expected<support::Json, GitCommandError> switch_ref(const std::string& cwd, const std::string& ref_name);
// Creates `cwd` with its parents and runs `git init -q -b main` there.
std::expected<void, GitCommandError> init_repository(const std::string& cwd);
// Fast-forwards the current branch from its upstream: {status, refName, upstreamRef}.
std::expected<support::Json, GitCommandError> pull_upstream(const std::string& cwd);

}  // namespace kavri::server::workspace
