#include "kavri/server/workspace/git_runner.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>

#include "kavri/support/json.hpp"
#include "kavri/support/process/child.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::workspace {

namespace asio = boost::asio;
namespace process = support::process;

namespace {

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

std::vector<std::string> full_arguments(std::span<const std::string> args, GitRun mode) {
  std::vector<std::string> full;
  full.reserve(args.size() + 9);
  full.emplace_back("-c");
  full.emplace_back("protocol.ext.allow=never");
  if (mode == GitRun::lookup) {
    full.emplace_back("--no-optional-locks");
    full.emplace_back("-c");
    full.emplace_back("core.fsmonitor=false");
    full.emplace_back("-c");
    full.emplace_back("core.hooksPath=" + empty_hooks_dir());
  }
  full.insert(full.end(), args.begin(), args.end());
  return full;
}

asio::awaitable<void> read_all(process::PipeReader reader, std::string& sink) {
  std::array<char, 65536> buffer;
  for (;;) {
    auto got = co_await reader.read_some(buffer);
    if (!got || *got == 0) co_return;
    sink.append(buffer.data(), *got);
  }
}

asio::awaitable<void> wait_exit(process::Child child, process::ExitStatus& status) {
  status = co_await child.wait();
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  return process::is_valid_utf8(bytes) ? std::string(bytes) : process::to_valid_utf8(bytes);
}

std::expected<GitProcessOutput, std::error_code> run_child_to_end(
    std::string program, std::vector<std::string> args, const std::optional<std::string>& cwd,
    std::vector<std::pair<std::string, std::string>> env) {
  // An empty folder name would run in the server's own folder: refused like a missing one.
  if (cwd && cwd->empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  process::Command command;
  command.program = std::move(program);
  command.args = std::move(args);
  if (cwd) command.cwd = std::filesystem::path(*cwd);
  command.env = std::move(env);
  command.env_remove = {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"};
  command.stdin_mode = process::Stdio::null;

  asio::io_context io;
  GitProcessOutput output;
  process::ExitStatus status;
  {
    auto child = process::spawn(io.get_executor(), command);
    if (!child) return std::unexpected(child.error().error);
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    asio::co_spawn(io, read_all(std::move(*out), output.out), asio::detached);
    asio::co_spawn(io, read_all(std::move(*err), output.err), asio::detached);
    asio::co_spawn(io, wait_exit(std::move(*child), status), asio::detached);
  }
  io.run();
  output.exit_code = status.code;
  return output;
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

std::expected<GitProcessOutput, std::string> run_git_process(
    const std::string& cwd, std::span<const std::string> args, GitRun mode,
    std::span<const std::pair<std::string, std::string>> extra_env) {
  std::vector<std::pair<std::string, std::string>> env = {{"GIT_TERMINAL_PROMPT", "0"}};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  auto ran = run_child_to_end("git", full_arguments(args, mode), cwd, std::move(env));
  if (!ran) return std::unexpected("git: " + ran.error().message());
  return std::move(*ran);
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
  support::Json details = support::Json::object();
  details["command"] = error.command;
  details["cwd"] = error.cwd;
  details["detail"] = error.detail;
  details["operation"] = error.operation;
  return RpcError{RpcErrorCode::rejected, error.display(), std::move(details)};
}

RpcError workspace_error_to_rpc_error(const WorkspaceError& error) {
  return RpcError{RpcErrorCode::rejected, error.display(), std::nullopt};
}

}  // namespace kavri::server::workspace
