// The one way the git driver runs `git`: an argument vector (never a shell), standard input from
// /dev/null, standard output and standard error read at the same time (a large output on either cannot
// stall the child), no time limit. Blocking: callers run it on the child-process pool.
//
// Every run sets GIT_TERMINAL_PROMPT=0 and `-c protocol.ext.allow=never`, and drops GIT_DIR, GIT_WORK_TREE
// and GIT_INDEX_FILE from the inherited environment (a server started from inside a git hook would
// otherwise aim every run at that repository). Runs the server makes by itself (lookups, status, ref
// lists) also switch off the filesystem monitor, the repository's hooks and optional locks, so reading a
// repository a client names never runs its code or rewrites its index; runs the user asked for (switch,
// worktree add, pull) keep the repository's hooks.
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

namespace kavri::server::workspace {

enum class GitRun : unsigned char {
  lookup,       // made by the server itself: no fsmonitor, no hooks, no optional locks
  user_action,  // asked for by the user: the repository's hooks run
};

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
struct GitProcessOutput {
  std::optional<int> exit_code;  // empty when git was ended by a signal
  std::string out;               // raw bytes
  std::string err;
  bool success() const { return exit_code == 0; }
};

// Runs `program` with `args` (in `cwd` when given) to its end on a private loop of this (blocking) thread and
// collects both streams whole; standard input is /dev/null, `env` is set over the inherited environment, and
// GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE are dropped from it. The system's error when it cannot start (an
// empty `cwd` counts as a missing folder). Git and `gh` runs of every module go through it.
std::expected<GitProcessOutput, std::error_code> run_child_to_end(
    std::string program, std::vector<std::string> args, const std::optional<std::string>& cwd,
    std::vector<std::pair<std::string, std::string>> env);

// `bytes` as text: unchanged when valid UTF-8, else with each invalid sequence replaced.
std::string lossy_utf8(std::string_view bytes);

// Runs git once in `cwd` with `args` and collects both streams whole. Fails with "git: {system text}"
// when git cannot be started (not on the search path, `cwd` missing or not a folder). `extra_env` is set
// after the inherited repository variables are removed (the checkpoints give their own index and author).
std::expected<GitProcessOutput, std::string> run_git_process(
    const std::string& cwd, std::span<const std::string> args, GitRun mode,
    std::span<const std::pair<std::string, std::string>> extra_env = {});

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
