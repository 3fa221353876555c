// Repository facts and the small ref operations of the git driver: the bodies of `vcs.createRef`,
// `vcs.switchRef`, `vcs.init` and `vcs.pull`. Blocking, stateless: callers run them on the child-process
// pool. Ref names from clients must pass check_client_ref_name before they reach these functions.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::workspace {

// A ref name a client sent, checked before it is handed to git: a name that begins with "-" is refused
// without running git (it would read as an option); any other must pass `git check-ref-format --branch`
// (run in `cwd`). Refusal: `invalid_params` "{param} is not a valid ref name".
std::expected<void, RpcError> check_client_ref_name(const std::string& cwd, std::string_view param,
                                                    const std::string& name);

// `git rev-parse --is-inside-work-tree` printed exactly "true".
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
