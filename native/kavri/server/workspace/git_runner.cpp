#include "kavri/server/workspace/git_runner.hpp"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/server/workspace/filter_name_cache.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::workspace {

namespace {

// Threads of a lookup's git grep: one per core, as git's own default, up to a count whose stacks and arenas
// leave the run's address-space limit to the search itself on any machine.
unsigned lookup_grep_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, 8u);
}

// An empty folder of our own for `core.hooksPath`, made once and removed when the process ends; /dev/null
// (which holds no hooks either) when no folder can be made.
const std::string& empty_hooks_dir() {
  static std::string dir;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-no-hooks-XXXXXX").string();
    if (::mkdtemp(pattern.data())) {
      dir = pattern;
      std::atexit([] { ::rmdir(dir.c_str()); });
    } else {
      dir = "/dev/null";
    }
  });
  return dir;
}

// Where the subcommand stands in an argument list that may start with "-c name=value" pairs and a
// "--work-tree={folder}" (git_refs.hpp's work_tree_pin).
std::size_t subcommand_index(std::span<const std::string> args) {
  std::size_t i = 0;
  for (;;) {
    if (i + 1 < args.size() && args[i] == "-c") i += 2;
    else if (i < args.size() && args[i].starts_with("--work-tree=")) ++i;
    else return i;
  }
}

std::string_view subcommand_of(std::span<const std::string> args) {
  const std::size_t i = subcommand_index(args);
  return i < args.size() ? std::string_view(args[i]) : std::string_view();
}

bool subcommand_in(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Subcommands that can compare or show file contents, so that a text conversion or an external diff
// program of the repository could run.
bool converts_text(std::string_view subcommand) { return subcommand_in(subcommand, {"diff", "show", "log", "grep"}); }

// Subcommands that can read work-tree files through the repository's filter drivers.
bool reads_through_filters(std::string_view subcommand) {
  return subcommand_in(subcommand, {"diff", "show", "log", "status", "ls-files", "blame", "cat-file", "diff-files",
                             "diff-index"});
}

std::vector<std::string> full_arguments(std::span<const std::string> args, GitRun mode) {
  std::vector<std::string> full;
  full.reserve(args.size() + 11);
  full.emplace_back("-c");
  full.emplace_back("protocol.ext.allow=never");
  const std::size_t at = subcommand_index(args);
  if (mode == GitRun::lookup) {
    full.emplace_back("--no-optional-locks");
    full.emplace_back("-c");
    full.emplace_back("core.fsmonitor=false");
    full.emplace_back("-c");
    full.emplace_back("core.hooksPath=" + empty_hooks_dir());
    // git grep starts a thread per core, each with a stack and a malloc arena reserved out of the run's
    // address-space limit: on a machine with many cores most of the limit went to reservations, a search ran
    // out of memory with little in use, and the near-limit check on its peak resident memory could not tell.
    if (at < args.size() && args[at] == "grep") {
      full.emplace_back("-c");
      full.emplace_back("grep.threads=" + std::to_string(lookup_grep_threads()));
    }
  }
  const bool convert_off = mode == GitRun::lookup && at < args.size() && converts_text(args[at]);
  for (std::size_t i = 0; i < args.size(); ++i) {
    full.push_back(args[i]);
    // Right after the subcommand, where its own options go.
    if (convert_off && i == at) {
      full.emplace_back("--no-textconv");
      if (args[at] != "grep") full.emplace_back("--no-ext-diff");
    }
  }
  return full;
}

// The filter drivers git sees from `cwd`: read once per call, and kept between calls while git's
// configuration files are unchanged (a run outside any call and a configuration that includes other files
// read them each time).
std::vector<std::string> filter_names_for(const std::string& cwd, const ChildRunLimits& limits) {
  ChildRunScope* scope = ChildRunScope::current();
  if (scope) {
    if (auto known = scope->filter_names(cwd)) return std::move(*known);
  }
  std::optional<std::string> stamp = scope ? git_config_stamp(cwd) : std::nullopt;
  if (stamp) {
    if (auto known = cached_filter_names(cwd, *stamp)) {
      scope->remember_filter_names(cwd, *known);
      return std::move(*known);
    }
  }
  std::vector<std::string> names;
  const std::vector<std::string> args = {"config", "--null", "--name-only", "--get-regexp",
                                         "^(filter|include|includeif)\\."};
  auto listed = run_git_process(cwd, args, GitRunOptions{.mode = GitRun::lookup, .limits = limits});
  if (listed && listed->success()) names = configured_filter_names(listed->out);
  if (scope) scope->remember_filter_names(cwd, names);
  // An included file is not in the stamp.
  const bool includes = listed && (listed->out.starts_with("include") ||
                                   listed->out.find(std::string_view("\0include", 8)) != std::string::npos);
  if (stamp && listed && (listed->success() || listed->exit_code == 1) && !includes)
    cache_filter_names(cwd, std::move(*stamp), names);
  return names;
}

// GIT_CONFIG_COUNT/KEY/VALUE entries (after any the server inherited) that give every named filter driver
// empty commands and make none required: git then passes contents through unchanged. The environment is
// used rather than "-c", which cannot carry a driver name holding "=".
void add_filter_overrides(std::vector<std::pair<std::string, std::string>>& env, const std::vector<std::string>& names) {
  if (names.empty()) return;
  std::size_t count = 0;
  if (const char* inherited = std::getenv("GIT_CONFIG_COUNT")) {
    if (auto n = read_git_count(inherited)) count = static_cast<std::size_t>(*n);
  }
  for (const std::string& name : names) {
    for (const char* key : {"clean", "smudge", "process", "required"}) {
      env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(count), "filter." + name + "." + key);
      env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(count), std::string_view(key) == "required" ? "false" : "");
      ++count;
    }
  }
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(count));
}

bool mentions_memory_failure(std::string_view err) {
  for (std::string_view text : {"Out of memory", "out of memory", "Memory exhausted", "Cannot allocate memory",
                                "unable to create thread"})
    if (err.find(text) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::vector<std::string> configured_filter_names(std::string_view listed) {
  std::vector<std::string> names;
  while (!listed.empty()) {
    const std::size_t end = listed.find('\0');
    std::string_view entry = listed.substr(0, end);
    listed.remove_prefix(end == std::string_view::npos ? listed.size() : end + 1);
    // filter.<name>.<key>: the name runs from the first dot to the last.
    if (!entry.starts_with("filter.")) continue;
    const std::size_t first = entry.find('.');
    const std::size_t last = entry.rfind('.');
    if (first == std::string_view::npos || last <= first + 1) continue;
    std::string name(entry.substr(first + 1, last - first - 1));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

GitLimitHit git_limit_hit(const GitProcessOutput& output) {
  if (output.timed_out || output.signal == SIGXCPU) return GitLimitHit::time;
  if (output.signal == SIGSEGV || output.signal == SIGBUS || output.signal == SIGABRT) return GitLimitHit::memory;
  if (!output.success() && mentions_memory_failure(output.err)) return GitLimitHit::memory;
  // git grep's matcher takes a failed allocation for an answer (no match, or a match that is not there) and
  // exits normally: a run that came near its memory limit cannot be trusted.
  if (output.memory_near_limit) return GitLimitHit::memory;
  return GitLimitHit::none;
}

std::string_view trim_end_white_space(std::string_view text) {
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

std::optional<std::uint64_t> read_git_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::expected<GitProcessOutput, std::string> run_git_process(const std::string& cwd, std::span<const std::string> args,
                                                             const GitRunOptions& options) {
  std::vector<std::pair<std::string, std::string>> env = {{"GIT_TERMINAL_PROMPT", "0"}};
  env.insert(env.end(), options.extra_env.begin(), options.extra_env.end());
  ChildRunLimits limits;
  if (options.mode == GitRun::lookup) {
    limits = options.limits.value_or(kLookupLimits);
    if (!options.stored_objects_only && reads_through_filters(subcommand_of(args)))
      add_filter_overrides(env, filter_names_for(cwd, limits));
  } else if (options.limits) {
    limits = *options.limits;
  }
  // One malloc arena per thread reserves 64 MiB of address space each; two keep a limited run's address
  // space for what it really allocates.
  if (limits.address_space) env.emplace_back("MALLOC_ARENA_MAX", "2");
  auto ran = run_child(ChildRunRequest{.program = "git",
                                       .args = full_arguments(args, options.mode),
                                       .cwd = cwd,
                                       .env = std::move(env),
                                       .limits = limits,
                                       .on_output = options.on_output});
  if (!ran) return std::unexpected("git: " + ran.error().message());
  return std::move(*ran);
}

std::expected<GitProcessOutput, std::string> run_git_process(
    const std::string& cwd, std::span<const std::string> args, GitRun mode,
    std::span<const std::pair<std::string, std::string>> extra_env) {
  return run_git_process(cwd, args, GitRunOptions{.mode = mode, .extra_env = extra_env});
}

std::expected<std::string, WorkspaceError> run_git(const std::string& cwd, std::vector<std::string> args,
                                                   GitRun mode) {
  auto ran = run_git_process(cwd, args, mode);
  if (!ran) return std::unexpected(WorkspaceError{WorkspaceError::Kind::git, std::move(ran.error())});
  if (ran->success()) return std::string(trim_end_white_space(lossy_utf8(ran->out)));
  const std::string err = lossy_utf8(ran->err);
  return std::unexpected(
      WorkspaceError{WorkspaceError::Kind::git, std::string(support::trim_unicode_white_space(err))});
}

std::string git_command_text(std::span<const std::string> args) {
  std::string text = "git";
  for (const auto& arg : args) {
    text += ' ';
    text += arg;
  }
  return text;
}

std::expected<std::string, GitCommandError> run_git_labelled(std::string_view operation, const std::string& cwd,
                                                             std::vector<std::string> args, GitRun mode) {
  auto ran = run_git(cwd, args, mode);
  if (ran) return std::move(*ran);
  return std::unexpected(GitCommandError{std::string(operation), git_command_text(args), cwd, ran.error().display()});
}

RpcError git_command_error_to_rpc_error(const GitCommandError& error) {
  return RpcError{RpcErrorCode::rejected, error.display(),
                  contracts::encode_operation_failure_value({error.operation, error.command, error.cwd, error.detail})};
}

RpcError workspace_error_to_rpc_error(const WorkspaceError& error) {
  return RpcError{RpcErrorCode::rejected, error.display(), std::nullopt};
}

}  // namespace kavri::server::workspace
