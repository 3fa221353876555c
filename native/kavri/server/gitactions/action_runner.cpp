/*
 * Runs `git` and `gh` for the git actions and turns each outcome into trimmed text or an error
 * that carries the command, the folder and the reason. Everything goes through run_program, which
 * adds the shared environment and git options. No state is kept between runs.
 */
#include "kavri/server/gitactions/action_runner.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "kavri/support/unicode.hpp"

namespace kavri::server::gitactions {

namespace {

// git runs refuse the `ext::` transport; both programs are told never to prompt.
std::expected<workspace::GitProcessOutput, std::error_code> run_program(std::string_view program,
                                                                        const std::optional<std::string>& cwd,
                                                                        std::vector<std::string> args) {
  // Options given with `-c` must precede the subcommand, so they go in front: `push` becomes `-c
  // protocol.ext.allow=never push`.
  if (program == "git") args.insert(args.begin(), {"-c", "protocol.ext.allow=never"});
  return workspace::run_child_to_end(std::string(program), std::move(args), cwd,
                                     {{"GIT_TERMINAL_PROMPT", "0"}, {"GH_PROMPT_DISABLED", "1"}});
}

// For display only: nothing is quoted, so the arguments `-m` and `a b` read as `-m a b`.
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
  // Must be built before `args` is moved away. It lacks the `-c` option, which run_program adds
  // later.
  std::string command = command_text(program, args);
  auto ran = run_program(program, cwd, std::move(args));
  if (!ran) return std::unexpected(GitCommandError{std::string(operation), std::move(command), cwd, ran.error().message()});
  // Leading blanks stay because they can carry meaning, as in the ` M file` lines of `git status
  // --porcelain`.
  if (ran->exit_code == 0) return std::string(workspace::trim_end_white_space(workspace::lossy_utf8(ran->out)));
  const std::string err = workspace::lossy_utf8(ran->err);
  return std::unexpected(GitCommandError{std::string(operation), std::move(command), cwd,
                                         std::string(support::trim_unicode_white_space(err))});
}

// Failure and empty output look the same here; a caller that must tell them apart needs
// run_action_command.
std::optional<std::string> query_git(const std::string& cwd, std::vector<std::string> args) {
  auto ran = run_action_command("git", cwd, "git", std::move(args));
  if (!ran || ran->empty()) return std::nullopt;
  return std::move(*ran);
}

std::vector<std::string> literal_pathspecs(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  // `*.txt` becomes `:(literal)*.txt`, which matches a file of that very name and not every text
  // file.
  for (const auto& path : paths) out.push_back(":(literal)" + path);
  return out;
}

bool gh_cli_available() {
  auto ran = run_program("gh", std::nullopt, {"--version"});
  // A `gh` that cannot be started counts as unavailable, like one that exits with an error.
  return ran && ran->exit_code == 0;
}

}  // namespace kavri::server::gitactions
