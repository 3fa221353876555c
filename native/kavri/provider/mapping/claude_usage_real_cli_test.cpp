// The usage the turn statistics report for a turn of the real claude CLI, offline against the loopback
// Messages API stand-in: every model call of the stand-in uses 12 input and 7 output tokens, the input
// announced only in the call's message_start.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>

#include "kavri/claude/process_async.hpp"
#include "kavri/claude/testing/messages_api_standin.hpp"
#include "kavri/provider/mapping/claude_mapping_test_support.hpp"
#include "kavri/support/async/queue_async.hpp"

namespace kavri::provider::mapping {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Json;

// What one run leaves for the assertions. The size of context_windows counts the context-window
// updates of the turn, last_stats stays empty when no turn.stats row came, and error holds the
// latest failure of the two writes that open the turn.
struct Usage {
  std::vector<Json> context_windows;  // payloads of context-window.updated, in order
  std::optional<Json> last_stats;     // the payload of the last turn.stats
  std::optional<std::string> error;
};

// Feeds every CLI event to a Claude mapper as the session pump does, allowing the one Bash tool use.
asio::awaitable<Usage> run_turn(claude::ClaudeProcess process, claude::ClaudeEventReceiver events) {
  Usage usage;
  ProviderMapper mapper = new_claude_mapper(contracts::ThreadId::trusted("t1"), std::nullopt,
                                            contracts::RuntimeMode::FullAccess, std::nullopt);
  testing::RecordingSideEvents side;
  auto initializing = claude::send_claude_control_request(process, Json{{"subtype", "initialize"}}, 60s);
  // A failed initialize is recorded and the turn goes on. The test's check on usage.error reports
  // it, unless a failed user message replaces it first.
  if (auto initialized = co_await std::move(initializing); !initialized)
    usage.error = claude::claude_error_display(initialized.error());
  Json content = Json::array({Json{{"type", "text"}, {"text", "Run the marker command."}}});
  auto writing = claude::write_claude_line(process, claude::user_message_json(std::move(content), std::nullopt));
  if (auto written = co_await std::move(writing); !written) usage.error = claude::claude_error_display(written.error());
  // The loop ends when recv() yields nothing, not at the result message, so events that follow the
  // result are still mapped.
  while (auto item = co_await events.recv()) {
    if (auto* asked = std::get_if<claude::PermissionRequested>(&*item)) {
      claude::PermissionAllow allow;
      // The tool input goes back unchanged, so the CLI runs the command the model asked for. The
      // request itself is not passed to the mapper.
      allow.updated_input = asked->request.input;
      auto answering = claude::send_permission_answer(process, asked->request_id, allow);
      co_await std::move(answering);
      continue;
    }
    for (const auto& command : map_claude_message(mapper, side, *item).commands) {
      const auto* activity = std::get_if<contracts::ThreadActivityAppendCommand>(&command);
      if (!activity) continue;
      if (activity->activity.kind == "context-window.updated") usage.context_windows.push_back(testing::payload(command));
      if (activity->activity.kind == "turn.stats") usage.last_stats = testing::payload(command);
    }
    // The result ends the turn, but the CLI may wait for another user message. Closing its stdin
    // tells it that none will come, which lets the event stream end and this coroutine return.
    if (auto* event = std::get_if<claude::MessageEvent>(&*item); event && std::holds_alternative<claude::ResultMessage>(event->message)) {
      auto closing = claude::close_claude_stdin(process);
      co_await std::move(closing);
    }
  }
  co_return usage;
}

TEST(RealClaudeUsage, TheInputOfEachModelCallReachesTheTurnStats) {
  const auto program = claude::testing::real_claude_program();
  ASSERT_TRUE(fs::exists(program)) << program << " is missing: run npm ci first";
  // The process id keeps test processes running at the same time apart; remove_all clears what an
  // earlier process with the same id may have left.
  const auto dir = fs::temp_directory_path() / ("kavri-claude-usage-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "home" / ".claude");
  fs::create_directories(dir / "work");

  asio::io_context io;
  // No other thread runs this io_context, so a plain get() on the future would block for good. The
  // loop polls the future and runs handlers in between.
  auto started = asio::co_spawn(io, claude::testing::start_messages_api_standin(dir / "requests.jsonl"),
                                asio::use_future);
  while (started.wait_for(0s) != std::future_status::ready) io.run_one_for(100ms);
  auto standin = started.get();

  claude::ClaudeLaunchConfig config;
  config.program = program;
  config.cwd = dir / "work";
  config.env = {{"ANTHROPIC_BASE_URL", standin.base_url},
                {"ANTHROPIC_API_KEY", "sk-kavri-test"},
                {"DISABLE_TELEMETRY", "1"},
                {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                {"HOME", (dir / "home").string()},
                {"CLAUDE_CONFIG_DIR", (dir / "home" / ".claude").string()}};
  auto process = claude::spawn_claude_process(config, claude::ClaudeRuntime{io.get_executor()});
  ASSERT_TRUE(process) << claude::claude_error_display(process.error());
  auto events = claude::take_claude_events(*process);
  // run_turn takes both arguments by value, so they live in the coroutine frame across its
  // suspensions.
  auto done = asio::co_spawn(io, run_turn(*process, std::move(events)), asio::use_future);
  const auto limit = std::chrono::steady_clock::now() + 120s;
  while (done.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < limit)
    io.run_one_for(100ms);
  // Checked before get(), which would block on an unfinished turn because nothing runs the
  // io_context any more.
  ASSERT_EQ(done.wait_for(0s), std::future_status::ready) << "the turn did not end within 120 s";
  Usage usage = done.get();
  // Removed ahead of the checks below, since a failing ASSERT returns from the test at once.
  fs::remove_all(dir);

  EXPECT_EQ(usage.error, std::nullopt);
  // Two model calls: the Bash tool use and the final text after its result.
  ASSERT_EQ(usage.context_windows.size(), 2u);
  // Each window describes its own call and not a running sum: 12 + 7 = 19 for the second call as
  // well as the first.
  for (const auto& window : usage.context_windows) {
    EXPECT_EQ(window["inputTokens"], 12) << window.dump();
    EXPECT_EQ(window["outputTokens"], 7) << window.dump();
    EXPECT_EQ(window["usedTokens"], 19) << window.dump();
  }
  ASSERT_TRUE(usage.last_stats.has_value());
  // The output adds up over both calls, 7 + 7 = 14, while the input expected is the 12 of a single
  // call, not 24.
  EXPECT_EQ((*usage.last_stats)["inputTokens"], 12);
  EXPECT_EQ((*usage.last_stats)["outputTokens"], 14);
  EXPECT_EQ((*usage.last_stats)["apiCalls"], 2);
  EXPECT_EQ((*usage.last_stats)["completed"], true);
}

}  // namespace
}  // namespace kavri::provider::mapping
