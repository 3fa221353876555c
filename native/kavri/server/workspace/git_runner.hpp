// The one way the git driver runs `git`: an argument vector (never a shell), standard input from
// /dev/null, standard output and standard error read at the same time (a large output on either cannot
// stall the child). Blocking: callers run it on the child-process pool.
//
// Every run sets GIT_TERMINAL_PROMPT=0 and `-c protocol.ext.allow=never`, and drops GIT_DIR, GIT_WORK_TREE
// and GIT_INDEX_FILE from the inherited environment (a server started from inside a git hook would
// otherwise aim every run at that repository). Runs the server makes by itself (lookups: status, diffs,
// searches, ref lists) never run a program the repository names and never rewrite its index: no
// filesystem monitor, no hooks, no optional locks, no text conversion or external diff, and every filter
// driver the configuration names is switched off; they also run under time and memory limits and stop
// with their call. Runs the user asked for (switch, worktree add, pull) keep the repository's hooks and
// filters and have no limits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/workspace/child_run.hpp"

namespace kavri::server::workspace {

enum class GitRun : unsigned char {
  lookup,       // made by the server itself: runs nothing of the repository, limited, stops with its call
  user_action,  // asked for by the user: the repository's hooks and filters run
};

// The limits of a lookup run unless it names its own: a minute of wall-clock time (four of processor time
// over its threads) and 2 GiB of address space.
inline constexpr ChildRunLimits kLookupLimits{
    .time = std::chrono::seconds(60), .address_space = 2ull * 1024 * 1024 * 1024, .cpu_seconds = 240};

// The failure of the workspace module. `io` shows as "io: {text}"; the others as their text.
struct WorkspaceError {
  enum class Kind : unsigned char { git, invalid, io };
  Kind kind = Kind::git;
  std::string text;
  std::string display() const { return kind == Kind::io ? "io: " + text : text; }
  bool operator==(const WorkspaceError&) const = default;
};

// A failed labelled run: shown as "{operation}: {detail}".
struct GitCommandError {
  std::string operation;
  std::string command;  // "git " and the arguments joined with single blanks, not quoted
  std::string cwd;
  std::string detail;
  std::string display() const { return operation + ": " + detail; }
  bool operator==(const GitCommandError&) const = default;
};

// What one git process gave back.
using GitProcessOutput = ChildOutput;

struct GitRunOptions {
  GitRun mode = GitRun::lookup;
  // Set after the inherited repository variables are removed (the checkpoints give their own index).
  std::span<const std::pair<std::string, std::string>> extra_env{};
  std::optional<ChildRunLimits> limits{};  // lookups: kLookupLimits when not given; user actions: none
  OutputSink on_output{};                  // empty: standard output is collected whole
  // The run compares stored objects only (two commits or trees) and reads no work-tree file, so no filter
  // driver can run: a lookup then skips reading their names.
  bool stored_objects_only = false;
};

// Runs git once in `cwd` with `args`. Fails with "git: {system text}" when git cannot be started (not on
// the search path, `cwd` missing or not a folder, the call stopped).
std::expected<GitProcessOutput, std::string> run_git_process(const std::string& cwd, std::span<const std::string> args,
                                                             const GitRunOptions& options);
std::expected<GitProcessOutput, std::string> run_git_process(
    const std::string& cwd, std::span<const std::string> args, GitRun mode,
    std::span<const std::pair<std::string, std::string>> extra_env = {});

// Which limit ended a run: its time (the wall clock or the processor time) or its memory (git said it
// ran out, or died of a fault the address-space limit causes).
enum class GitLimitHit : unsigned char { none, time, memory };
GitLimitHit git_limit_hit(const GitProcessOutput& output);

// The filter drivers named in `listed`, the output of `git config --null --name-only --get-regexp` over
// "filter." and other sections ("lfs" for filter.lfs.clean; a name may hold dots; other sections' keys are
// skipped), each once, in the order listed.
std::vector<std::string> configured_filter_names(std::string_view listed);

// Exit 0: standard output as UTF-8 (invalid bytes replaced) without trailing white space; leading white
// space stays. Otherwise `git` error with standard error, trimmed at both ends (possibly empty).
std::expected<std::string, WorkspaceError> run_git(const std::string& cwd, std::vector<std::string> args,
                                                   GitRun mode = GitRun::lookup);

// run_git whose failure becomes a GitCommandError labelled `operation`.
std::expected<std::string, GitCommandError> run_git_labelled(std::string_view operation, const std::string& cwd,
                                                             std::vector<std::string> args,
                                                             GitRun mode = GitRun::lookup);

// "git " and the arguments joined with single blanks.
std::string git_command_text(std::span<const std::string> args);

// `rejected`, "{operation}: {detail}", details {operation, command, cwd, detail}.
RpcError git_command_error_to_rpc_error(const GitCommandError& error);
// `rejected` with the display text and no details.
RpcError workspace_error_to_rpc_error(const WorkspaceError& error);

// `text` without Unicode white space at its end.
std::string_view trim_end_white_space(std::string_view text);

// An unsigned 64-bit decimal: an optional "+", then digits only; anything else (empty, "-", overflow) is
// nothing.
std::optional<std::uint64_t> read_git_count(std::string_view text);

// Splits git's output `text` at `separator`; a last piece without one still counts, an empty text gives nothing.
template <class F>
void for_each_piece(std::string_view text, char separator, F&& f) {
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    f(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace kavri::server::workspace
