// The turn interrupt against the real claude CLI, offline against the loopback Messages API stand-in whose
// answer stalls after its first words: the CLI acknowledges the interrupt, closes the turn with its result,
// and the thread that still showed the turn running is settled without ending the process.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include <atomic>

#include "kavri/claude/process_async.hpp"
#include "kavri/claude/testing/messages_api_standin.hpp"
#include "kavri/provider/claude_session_process.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/provider/interrupt.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Json;

// Shared by the detached watcher and the test body, each holding its own share, so neither depends
// on the other's lifetime. `result_subtype` stays empty until the CLI reports a result.
struct CliOutput {
  std::atomic<bool> streamed_text{false};
  std::optional<std::string> result_subtype;
  std::shared_ptr<testing::ClaudeScript> turn;  // its open_turn flag falls with the CLI's result
};

// Reads the CLI's events as a session pump would, noting streamed text and the turn's result.
asio::awaitable<void> watch_cli(claude::ClaudeEventReceiver events, std::shared_ptr<CliOutput> out) {
  // The loop ends only when the receiver yields no further item; a result does not end it, since
  // the CLI may go on after a turn.
  for (;;) {
    auto receiving = events.recv();
    std::optional<claude::ClaudeProcessEvent> item = co_await std::move(receiving);
    if (!item) co_return;
    const auto* event = std::get_if<claude::MessageEvent>(&*item);
    if (!event) continue;
    if (const auto* stream = std::get_if<claude::StreamEventMessage>(&event->message)) {
      if (stream->event.value("type", "") == "content_block_delta") out->streamed_text = true;
    } else if (const auto* result = std::get_if<claude::ResultMessage>(&event->message)) {
      out->result_subtype = result->subtype;
      // The session built on this script takes its open turn from this flag, so clearing it is
      // what lets the interrupt's polling finish before the grace runs out.
      out->turn->open_turn = false;
    }
  }
}

TEST(RealClaudeInterrupt, AStalledTurnIsStoppedByTheCliItself) {
  const auto program = claude::testing::real_claude_program();
  ASSERT_TRUE(fs::exists(program)) << program << " is missing: run npm ci first";
  support::log::Capture capture;
  testing::RuntimeFixture fx;
  fx.create_thread("t1");
  // The read model shows a running turn before the interrupt, so the settling at the end has a
  // status to change.
  fx.set_session("t1", contracts::OrchestrationSessionStatus::Running, "turn-1");
  server::testing::TempDir dir;
  fs::create_directories(dir.path() / "home" / ".claude");
  fs::create_directories(dir.path() / "work");
  auto standin = fx.run(claude::testing::start_messages_api_standin(dir.path() / "requests.jsonl"));

  claude::ClaudeLaunchConfig config;
  config.program = program;
  config.cwd = dir.path() / "work";
  config.env = {{"ANTHROPIC_BASE_URL", standin.base_url},
                {"ANTHROPIC_API_KEY", "sk-kavri-test"},
                {"DISABLE_TELEMETRY", "1"},
                {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                {"HOME", (dir.path() / "home").string()},
                {"CLAUDE_CONFIG_DIR", (dir.path() / "home" / ".claude").string()}};
  auto spawned = claude::spawn_claude_process(config, claude::ClaudeRuntime{fx.io().get_executor()});
  ASSERT_TRUE(spawned) << claude::claude_error_display(spawned.error());
  auto handle = std::make_shared<ClaudeProcessHandle>();
  handle->process = *spawned;
  auto out = std::make_shared<CliOutput>();
  out->turn = std::make_shared<testing::ClaudeScript>();
  asio::co_spawn(fx.io(), watch_cli(claude::take_claude_events(handle->process), out), asio::detached);

  // The process comes in as a parameter, which the coroutine frame keeps; a capture would live in
  // the lambda object instead. The initialize request must be answered before the user message is
  // written.
  auto opened = fx.run([](claude::ClaudeProcess process) -> asio::awaitable<bool> {
    auto initializing = claude::send_claude_control_request(process, Json{{"subtype", "initialize"}}, 60s);
    if (!(co_await std::move(initializing))) co_return false;
    Json content = Json::array({Json{{"type", "text"}, {"text", "kavri-stall: think it over."}}});
    auto writing = claude::write_claude_line(process, claude::user_message_json(std::move(content), std::nullopt));
    co_return (co_await std::move(writing)).has_value();
  }(handle->process));
  ASSERT_TRUE(opened);
  // Waiting for streamed text makes sure the interrupt meets a turn that is under way, not one
  // that has yet to begin.
  ASSERT_TRUE(fx.run_until([&] { return out->streamed_text.load(); }, 60s)) << "the stand-in's first words never came";

  ClaudeSession session = testing::scripted_claude_session("t1", out->turn);
  // Only the process is replaced: the stop request goes to the real CLI, while the question
  // whether a turn is open is still answered from `out->turn`.
  session.process->value = claude_session_process(handle);
  LiveProviderSession live{std::move(session)};
  // The handles are taken before `live` is moved into the table, because the move leaves nothing
  // usable to split.
  auto handles = split_session_handles(live);
  auto sessions = std::make_shared<SessionTable>();
  sessions->with([&](SessionMap& map) { map["t1"] = std::make_shared<LiveProviderSession>(std::move(live)); });

  const auto started = std::chrono::steady_clock::now();
  fx.run(interrupt_provider_turn(handles, "t1", fx.runtime(), sessions));
  // Finishing in less than the 15 s grace shows that the turn closed by itself and the deadline
  // was not what ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kTurnSettleGrace);

  for (const auto& line : capture.lines()) EXPECT_FALSE(line.starts_with("WARN")) << line;
  EXPECT_TRUE(out->result_subtype.has_value());
  EXPECT_FALSE(out->turn->open_turn.load());
  EXPECT_TRUE(sessions->with([](SessionMap& map) { return map.contains("t1"); }));  // the CLI lives on
  auto settled = fx.session("t1");
  EXPECT_EQ(settled->status, contracts::OrchestrationSessionStatus::Interrupted);
  // This text belongs to the branch where the turn closed in time; a forced end would have left
  // kProcessEndedReason here.
  EXPECT_EQ(settled->last_error, std::string(kNoSessionReason));

  // The interrupt left the CLI running, so the test ends it. The session now belongs to the table,
  // so a second wrapper is made around the same handle.
  auto process = claude_session_process(handle);
  fx.run(process->close_input());
  fx.run(process->end_process());
}

}  // namespace
}  // namespace kavri::provider
