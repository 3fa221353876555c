/*
 * Runs `qlix settings push` once and turns whatever happens into one JSON status object.
 * push_settings_with_qlix checks the link first, then looks for the program, and only then starts
 * it through run_push, which blocks until the child ends or the limit passes. The exit status
 * decides between "pushed" and "failed", and the two text helpers pull a version or an error line
 * out of the captured output.
 */
#include "kavri/server/claude_config/qlix_push.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>

#include "kavri/server/claude_config/cli_search.hpp"
#include "kavri/support/process/child.hpp"
#include "kavri/support/process/collect.hpp"
#include "kavri/support/process/default_timers.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::claude_config {

namespace asio = boost::asio;
namespace process = support::process;
using support::Json;

namespace {

// A missing detail is written as an explicit null, so the member is present in each status.
Json sync_status(std::string_view status, std::optional<std::string> detail) {
  Json out = Json::object();
  out["status"] = std::string(status);
  out["detail"] = detail ? Json(std::move(*detail)) : Json(nullptr);
  return out;
}

// With both members empty the run timed out, so a caller must look at spawn_error first: after a
// failed start, run is empty too.
struct PushRun {
  std::optional<std::string> spawn_error;
  std::optional<process::CollectedRun> run;  // none: the limit passed
};

// The coroutine holds a reference to the local outcome. That is valid because context.run()
// returns only when the coroutine has finished, before outcome goes out of scope.
PushRun run_push(const std::filesystem::path& program, const std::string& path) {
  asio::io_context context;
  PushRun outcome;
  process::Command command;
  command.program = program;
  command.args = {"settings", "push"};
  command.env = {{"NO_COLOR", "1"}, {"PATH", path}};
  command.stdin_mode = process::Stdio::null;
  auto spawned = process::spawn(context.get_executor(), command);
  if (!spawned) {
    outcome.spawn_error = spawned.error().error.message();
    return outcome;
  }
  // one thread runs this context, so the collection's race against its timer is serialised
  asio::co_spawn(
      context,
      [&outcome, child = std::move(*spawned)]() mutable -> asio::awaitable<void> {
        auto collecting = process::collect_child_output(std::move(child), kQlixPushLimit, process::default_timers());
        outcome.run = co_await std::move(collecting);
      },
      asio::detached);
  context.run();
  return outcome;
}

}  // namespace

std::optional<std::uint64_t> qlix_push_version(std::string_view output) {
  const auto start = output.find("(v");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = output.substr(start + 2);
  // "(v+3) and (v4)" leaves "+3) and (v4)", then "+3) and ", then "+3". When a mark is not found
  // the text stays whole, so an unclosed "(v7" still gives 7.
  rest = rest.substr(0, rest.find("(v"));
  rest = rest.substr(0, rest.find(')'));
  rest = support::trim_unicode_white_space(rest);
  // from_chars accepts no plus sign, so one is taken off by hand.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t version = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), version);
  // The number must fill the whole text and fit 64 bits: "5x" and twenty nines both give none.
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return version;
}

std::optional<std::string> last_output_line(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Only one line end is removed, so "a\n\n" has a blank last line and gives none. A "\r" before
  // it goes with the trimming.
  if (text.ends_with('\n')) text.remove_suffix(1);
  const auto newline = text.rfind('\n');
  std::string_view line = newline == std::string_view::npos ? text : text.substr(newline + 1);
  line = support::trim_unicode_white_space(line);
  if (line.empty()) return std::nullopt;  // a blank last line says nothing either
  return std::string(line);
}

Json push_settings_with_qlix(const ClaudeSettingsDeps& deps) {
  if (!deps.qlix_linked || !deps.qlix_linked()) return sync_status("skipped", "QLIX is not linked on this machine");
  auto program = find_cli_program(cli_search_dirs(deps.getenv), "qlix");
  if (!program) return sync_status("skipped", "the qlix command is not installed here");
  PushRun outcome = run_push(*program, child_search_path(cli_search_dirs(deps.getenv)));
  if (outcome.spawn_error)
    return sync_status("failed", "could not run " + program->string() + ": " + *outcome.spawn_error);
  if (!outcome.run) return sync_status("failed", "qlix settings push timed out");
  if (!outcome.run->status.success()) {
    std::string text = process::to_valid_utf8(outcome.run->err);
    // Error output of nothing but white space counts as empty, and the ordinary output is used
    // instead.
    if (support::trim_unicode_white_space(text).empty()) text = process::to_valid_utf8(outcome.run->out);
    auto line = last_output_line(text);
    return sync_status("failed", line ? std::move(*line) : std::string("qlix settings push failed"));
  }
  auto version = qlix_push_version(process::to_valid_utf8(outcome.run->out));
  // Exit code 0 is enough for "pushed"; output without a readable version only leaves detail and
  // version null.
  if (!version) {
    Json out = sync_status("pushed", std::nullopt);
    out["version"] = nullptr;
    return out;
  }
  Json out = sync_status("pushed", "synced to QLIX as v" + std::to_string(*version));
  out["version"] = *version;
  return out;
}

}  // namespace kavri::server::claude_config
