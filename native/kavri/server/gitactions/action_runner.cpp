#include "kavri/server/gitactions/action_runner.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <system_error>
#include <utility>

#include "kavri/support/process/child.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::gitactions {

namespace asio = boost::asio;
namespace process = support::process;

namespace {

struct ProgramOutput {
  std::optional<int> exit_code;
  std::string out;
  std::string err;
};

asio::awaitable<void> action_read_all(process::PipeReader reader, std::string& sink) {
  std::array<char, 65536> buffer;
  for (;;) {
    auto got = co_await reader.read_some(buffer);
    if (!got || *got == 0) co_return;
    sink.append(buffer.data(), *got);
  }
}

asio::awaitable<void> action_wait_exit(process::Child child, process::ExitStatus& status) {
  status = co_await child.wait();
}

// One run to its end, on a private loop of this (blocking) thread; the system's error when it cannot start.
std::expected<ProgramOutput, std::error_code> run_program(std::string_view program,
                                                          const std::optional<std::string>& cwd,
                                                          std::vector<std::string> args) {
  // An empty folder name would run in the server's own folder: refused like a missing one.
  if (cwd && cwd->empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  process::Command command;
  command.program = std::string(program);
  if (program == "git") {
    args.insert(args.begin(), {"-c", "protocol.ext.allow=never"});
  }
  command.args = std::move(args);
  if (cwd) command.cwd = std::filesystem::path(*cwd);
  command.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"GH_PROMPT_DISABLED", "1"}};
  command.env_remove = {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"};
  command.stdin_mode = process::Stdio::null;

  asio::io_context io;
  ProgramOutput output;
  process::ExitStatus status;
  {
    auto child = process::spawn(io.get_executor(), command);
    if (!child) return std::unexpected(child.error().error);
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    asio::co_spawn(io, action_read_all(std::move(*out), output.out), asio::detached);
    asio::co_spawn(io, action_read_all(std::move(*err), output.err), asio::detached);
    asio::co_spawn(io, action_wait_exit(std::move(*child), status), asio::detached);
  }
  io.run();
  output.exit_code = status.code;
  return output;
}

std::string action_valid_utf8(std::string_view bytes) {
  return process::is_valid_utf8(bytes) ? std::string(bytes) : process::to_valid_utf8(bytes);
}

std::string command_text(std::string_view program, const std::vector<std::string>& args) {
  std::string text(program);
  for (const auto& arg : args) {
    text += ' ';
    text += arg;
  }
  return text;
}

}  // namespace

std::expected<std::string, GitCommandError> run_action_command(std::string_view operation, const std::string& cwd,
                                                               std::string_view program,
                                                               std::vector<std::string> args) {
  std::string command = command_text(program, args);
  auto ran = run_program(program, cwd, std::move(args));
  if (!ran) return std::unexpected(GitCommandError{std::string(operation), std::move(command), cwd, ran.error().message()});
  if (ran->exit_code == 0) return std::string(workspace::trim_end_white_space(action_valid_utf8(ran->out)));
  const std::string err = action_valid_utf8(ran->err);
  return std::unexpected(GitCommandError{std::string(operation), std::move(command), cwd,
                                         std::string(support::trim_unicode_white_space(err))});
}

std::optional<std::string> query_git(const std::string& cwd, std::vector<std::string> args) {
  auto ran = run_action_command("git", cwd, "git", std::move(args));
  if (!ran || ran->empty()) return std::nullopt;
  return std::move(*ran);
}

std::vector<std::string> literal_pathspecs(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(":(literal)" + path);
  return out;
}

bool gh_cli_available() {
  auto ran = run_program("gh", std::nullopt, {"--version"});
  return ran && ran->exit_code == 0;
}

}  // namespace kavri::server::gitactions
