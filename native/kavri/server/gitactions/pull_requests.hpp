// git.resolvePullRequest and git.preparePullRequestThread: look a GitHub pull request up with `gh` from a
// reference the user typed, and for a new thread fetch its head into the local branch pr/<number> and
// either switch the project to it or add a worktree for it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kavri/server/gitactions/action_runner.hpp"
#include "kavri/server/workspace/git_actions.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::gitactions {

// {number, title, url, baseRef, headRef} copied from gh's answer (null when missing), `state` lower-cased
// when it is a string, else "open".
support::Json resolved_pull_request(const support::Json& answer);

// {pullRequest}; a reference that begins with "-" is refused before gh runs.
std::expected<support::Json, GitCommandError> lookup_pull_request(const std::string& cwd,
                                                                  const std::string& reference);

// "pr/" and the number (0 when the number is not a non-negative integer).
std::string pull_request_branch(const support::Json& pull_request);

// <root>/<last component of cwd, or "repo">/<branch with "/" as "-">.
std::filesystem::path pull_request_worktree_path(const std::filesystem::path& worktrees_root,
                                                 const std::string& cwd, std::string_view branch);

// {branch, pullRequest, worktreePath}: fetched into the branch, then a worktree (mode exactly "worktree")
// or a switch of the project itself.
std::expected<support::Json, GitCommandError> prepare_pull_request_checkout(
    const std::string& cwd, const std::string& reference, std::string_view mode,
    const std::filesystem::path& worktrees_root);

// The body of both methods; a failure is `rejected` with {operation, command, cwd, detail}.
workspace::GitActionResult resolve_pull_request_task(const workspace::PullRequestJob& job);

}  // namespace kavri::server::gitactions
