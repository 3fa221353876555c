// How the commit, push and pull-request actions run `git` and the GitHub CLI `gh`: an argument vector
// (never a shell), standard input from /dev/null, both outputs read at the same time and kept whole, no
// time limit. Blocking: callers run it on the child-process pool.
//
// Nothing may wait for a prompt nobody can answer: every run sets GIT_TERMINAL_PROMPT=0 and
// GH_PROMPT_DISABLED=1. Every run drops GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE from the inherited
// environment (a server started from a git hook would otherwise aim the runs at that repository), and git
// runs refuse the `ext::` transport. The repository's own hooks run: these are the user's commits and pushes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/server/workspace/git_runner.hpp"

namespace kavri::server::gitactions {

using workspace::GitCommandError;

// Runs `program` ("git" or "gh", found on PATH) in `cwd`. Exit 0: standard output as UTF-8 (invalid bytes
// replaced) without trailing white space. Otherwise a GitCommandError labelled `operation`, whose `command`
// is the program and the arguments joined with single blanks and whose `detail` is standard error trimmed
// at both ends (possibly empty), or the system's text when the program cannot be started.
std::expected<std::string, GitCommandError> run_action_command(std::string_view operation, const std::string& cwd,
                                                               std::string_view program,
                                                               std::vector<std::string> args);

// git through run_action_command, labelled "git": the output when the run succeeded and printed something.
std::optional<std::string> query_git(const std::string& cwd, std::vector<std::string> args);

// Each path as a literal pathspec, so that a name that looks like pathspec magic or a glob stays a name.
std::vector<std::string> literal_pathspecs(const std::vector<std::string>& paths);

// Whether `gh --version`, run in the server's own folder, exits with 0. Asked anew every time.
bool gh_cli_available();

}  // namespace kavri::server::gitactions
