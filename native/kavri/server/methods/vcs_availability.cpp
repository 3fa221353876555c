/*
 * Looks for git on PATH, runs it once for its version and builds the JSON answer from both
 * results. The coroutine at the end does the lookup itself and hands the blocking rest to the
 * child-process pool. There the version run drives a private event loop, in which reading the
 * output and waiting for the exit race against a timer. A failure at any step of that run becomes
 * an absent version and not an error.
 */
#include "kavri/server/methods/vcs_availability.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/support/process/child.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;
namespace process = support::process;
using support::Json;

namespace {

// Far more than any version banner; what follows is read and dropped so that the program never blocks.
constexpr std::size_t kMaxVersionOutput = 64 * 1024;

// Reads to the end of the stream; a read error ends it the same way and keeps the text so far.
asio::awaitable<std::string> read_output(process::PipeReader& out) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    auto n = co_await out.read_some(std::span<char>(buffer));
    if (!n || *n == 0) break;
    // Keeps reading past the cap but appends nothing: a full pipe would block the program and it
    // would never exit.
    if (text.size() < kMaxVersionOutput) text.append(buffer.data(), std::min(*n, kMaxVersionOutput - text.size()));
  }
  co_return text;
}

// Output is read to its end before the exit is awaited, because a program blocked on a full pipe
// cannot exit. Both references have to outlive this coroutine; they live in the frame of the one
// that awaits it.
asio::awaitable<std::optional<std::string>> output_if_success(process::Child& child, process::PipeReader& out) {
  std::string text = co_await read_output(out);
  process::ExitStatus status = co_await child.wait();
  if (!status.success()) co_return std::nullopt;
  co_return std::optional<std::string>(std::move(text));
}

}  // namespace

// For "bin:/a::/b" only /a and /b are looked at, in that order.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::optional<std::string_view> path_var) {
  if (!path_var) return std::nullopt;
  std::string_view rest = *path_var;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(entry) / name;
      std::error_code ec;
      // With the error code, a folder that is missing or cannot be read counts as no match and
      // does not throw.
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    // Tested after the entry, so the last one, which has no colon behind it, is still looked at.
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  return find_on_path(name, path ? std::optional<std::string_view>(path) : std::nullopt);
}

std::optional<std::string> read_program_version(const std::filesystem::path& program, std::chrono::milliseconds limit) {
  process::Command command;
  command.program = program;
  command.args = {"--version"};
  command.stdin_mode = process::Stdio::null;
  command.stderr_mode = process::Stdio::null;

  // A private loop on this (blocking) thread drives the child's output, its exit and the time limit.
  asio::io_context io;
  // Written by the coroutine and read after the loop; it stays empty on each path that ends early.
  std::optional<std::string> output;
  auto run = [&]() -> asio::awaitable<void> {
    auto spawned = process::spawn(io.get_executor(), command);
    if (!spawned) co_return;
    process::Child child = std::move(*spawned);
    std::optional<process::PipeReader> out = child.take_stdout();
    if (!out) co_return;
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(io, limit);
    // Neither awaitable starts until they are awaited together below.
    auto finished = output_if_success(child, *out);
    auto expired = timer.async_wait(asio::use_awaitable);
    // The first to finish cancels the other, and both have ended when this resumes, so nothing
    // still uses `child` or `out` when the child is killed below.
    auto first = co_await (std::move(finished) || std::move(expired));
    // Index 0 means the program ended in time, even with a failing exit code; the optional is then
    // empty.
    if (first.index() == 0) {
      output = std::move(std::get<0>(first));
      co_return;
    }
    // Out of time: the whole group goes, and the exit is collected before the loop ends.
    child.kill();
    co_await child.wait();
  };
  asio::co_spawn(io, run, asio::detached);
  // Returns once the coroutine has ended, so its captures by reference stay valid and `output` is
  // final.
  io.run();
  if (!output) return std::nullopt;
  const std::string text = process::to_valid_utf8(*output);
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  // Copied, as `trimmed` only points into the local `text`.
  return std::string(trimmed);
}

Json vcs_availability_for(const std::optional<std::filesystem::path>& git, std::chrono::milliseconds limit) {
  std::optional<std::string> version = git ? read_program_version(*git, limit) : std::nullopt;
  Json system = Json::object();
  system["kind"] = "git";
  system["implemented"] = true;
  system["label"] = "Git";
  // Says only whether a file was found: a git that fails or hangs is still "available", with no
  // version.
  system["status"] = git ? "available" : "missing";
  system["version"] = version ? option_some_json(Json(std::move(*version))) : option_none_json();
  system["installHint"] = "Install git and make sure it is on PATH.";
  system["detail"] = option_none_json();
  // The key is left out for a missing git, not set to null.
  if (git) system["executable"] = git->string();
  Json result = Json::object();
  result["versionControlSystems"] = Json::array({std::move(system)});
  result["sourceControlProviders"] = Json::array();
  return result;
}

asio::awaitable<Json> vcs_availability() {
  std::optional<std::filesystem::path> git = find_on_path("git");
  // The job owns the path, since it runs on another thread; the limit is the default of five
  // seconds.
  auto job = [git = std::move(git)] { return vcs_availability_for(git); };
  Json result = co_await support::async::run_child_process(std::move(job));
  co_return result;
}

}  // namespace kavri::server::methods
