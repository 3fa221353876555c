/*
 * Drives the session-level functions with scripted ends in place of real CLIs. The fixture builds
 * one Codex session over a scripted child process, and the tests make Claude sessions that report
 * to a shared script. Each test wraps one of them in a LiveProviderSession, runs a coroutine to
 * completion through the runtime fixture, then reads the script, the child or the mapper to see
 * what the call left behind. Copies of a session share their client and mapper, which is why a
 * change made through a wrapped copy shows in codex_.
 */
#include "kavri/provider/live_session.hpp"

#include <gtest/gtest.h>

#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/provider/mapping/codex_requests.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/support/async/task_async.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;

// Member order matters: child_ takes its executor from fx_, so fx_ must be declared first, and
// codex_ comes last so that it is destroyed before the child and the runtime it runs on.
class LiveSessionTest : public ::testing::Test {
 protected:
  LiveSessionTest() {
    codex_.thread_id = "t2";
    codex_.model = "gpt-5";
    codex_.client = codex::make_shared_locked<codex::CodexClient>(
        codex::start_codex_client(fx_.io().get_executor(), child_.streams()));
    // The Auto given here is what peek_session_flag later reads back for the Codex session, as the
    // fixture sets no mode on codex_ itself.
    codex_.mapper = codex::make_shared_locked<ProviderMapper>(
        new_codex_mapper(contracts::ThreadId::trusted("t2"), std::nullopt, contracts::RuntimeMode::Auto));
  }
  testing::RuntimeFixture fx_;
  codex::testing::ScriptedChild child_{fx_.io().get_executor()};
  std::shared_ptr<testing::ClaudeScript> script_ = std::make_shared<testing::ClaudeScript>();
  CodexSession codex_;
};

TEST_F(LiveSessionTest, LaunchValuesAndModeFlags) {
  LiveProviderSession claude{testing::scripted_claude_session("t1", script_)};
  LiveProviderSession codex_live{codex_};
  using Opt = std::optional<std::string>;
  // The scripted Claude session was launched with this model and effort "high", and both have to
  // match: leaving the effort out counts as a difference.
  EXPECT_TRUE(session_ids_match(claude, Opt("claude-sonnet-4-5"), Opt("high")));
  EXPECT_FALSE(session_ids_match(claude, Opt("claude-sonnet-4-5"), std::nullopt));
  EXPECT_TRUE(session_ids_match(codex_live, Opt("gpt-5"), std::nullopt));
  EXPECT_TRUE(session_ids_match(codex_live, Opt("gpt-5"), Opt("high")));  // the effort goes with each turn
  EXPECT_FALSE(session_ids_match(codex_live, Opt("gpt-5.1"), Opt("high")));
  EXPECT_FALSE(session_ids_match(codex_live, std::nullopt, std::nullopt));

  EXPECT_EQ(peek_session_flag(claude), static_cast<std::uint8_t>(contracts::RuntimeMode::AutoAcceptEdits));
  EXPECT_EQ(peek_session_flag(codex_live), static_cast<std::uint8_t>(contracts::RuntimeMode::Auto));
  // Holding the mapper's mutex puts the peek in its busy case, where it answers 0 instead of the
  // mode.
  auto held = fx_.run(codex_.mapper->mutex.lock());
  EXPECT_EQ(peek_session_flag(codex_live), 0);  // the mapping state is busy: no wait
  held.unlock();

  // The variant index tells the kinds apart: 0 holds Claude handles, 1 holds Codex handles.
  EXPECT_EQ(split_session_handles(claude).handles.index(), 0u);
  EXPECT_EQ(split_session_handles(codex_live).handles.index(), 1u);
}

TEST_F(LiveSessionTest, QueriesOfEitherKind) {
  LiveProviderSession claude{testing::scripted_claude_session("t1", script_)};
  // For Claude the answer comes from the script's open_turn, which starts true; the Codex mapper
  // has no turn until reset_and_open_turn runs.
  EXPECT_TRUE(fx_.run(session_has_open_turn(split_session_handles(claude))));
  script_->open_turn = false;
  EXPECT_FALSE(fx_.run(session_has_open_turn(split_session_handles(claude))));
  EXPECT_FALSE(fx_.run(session_has_open_turn(split_session_handles(LiveProviderSession{codex_}))));
  (void)reset_and_open_turn(codex_.mapper->value);
  EXPECT_TRUE(fx_.run(session_has_open_turn(split_session_handles(LiveProviderSession{codex_}))));

  const auto& claude_session = std::get<ClaudeSession>(claude.session);
  // The scripted mapping knows just "task-1"; any other id yields nullopt.
  EXPECT_EQ(fx_.run(lookup_session_task_tool_use_id(claude_session.mapper, "task-1")), "toolu_1");
  EXPECT_EQ(fx_.run(lookup_session_task_tool_use_id(claude_session.mapper, "task-9")), std::nullopt);
  auto answer = fx_.run(send_session_control_request(claude_session.process, support::Json::object({{"subtype", "mcp_status"}})));
  ASSERT_TRUE(answer.has_value());
  // The caller passes no limit, so the 60 seconds come from send_session_control_request, and the
  // single entry shows that one request was sent.
  EXPECT_EQ(script_->limits, std::vector<codex::Duration>{std::chrono::seconds(60)});
}

TEST_F(LiveSessionTest, AClaudePumpThatDoesNotEndIsLeftAfterTenSeconds) {
  // Shortens the waits for this test; the bound checked below goes through codex::scaled too, so
  // both sides use the same scale.
  codex::ScopedTimeScale fast(100);
  ClaudeSession session = testing::scripted_claude_session("t1", script_);
  // A pump that waits for ever.
  auto never = std::make_shared<codex::testing::ScriptedLines>(fx_.io().get_executor());
  // Nothing feeds lines to `never`, so next_line does not complete and shutdown has to run into
  // its time limit.
  session.pump = support::async::TaskHandle::spawn(fx_.io().get_executor(), [never]() -> asio::awaitable<void> {
    auto source = never->source();
    auto reading = source->next_line();
    co_await std::move(reading);
  });
  const auto started = std::chrono::steady_clock::now();
  // Shutdown receives a copy of the session, while the local one keeps a handle on the same pump
  // for the checks below.
  fx_.run(shutdown_provider_session(LiveProviderSession{session}));
  EXPECT_GE(std::chrono::steady_clock::now() - started, codex::scaled(std::chrono::seconds(10)));
  EXPECT_EQ(script_->closed_inputs, 1);
  EXPECT_EQ(script_->ended, 1);
  EXPECT_FALSE(session.pump.finished());  // not cancelled: it ends on its own
  // Shutdown left the pump waiting, so the test stops it before the fixture goes away.
  session.pump.stop();
}

TEST_F(LiveSessionTest, ACodexSessionWhosePumpEndedStillShutsItsClientDown) {
  // No pump was ever spawned for codex_, so there is none to wait for, yet the child's input is
  // closed and the process terminated once.
  fx_.run(shutdown_provider_session(LiveProviderSession{codex_}));
  EXPECT_TRUE(child_.input->closed);
  EXPECT_EQ(child_.process.state()->terminations, 1);
  // A later send reports closed stdin, which shows that the client itself knows of the shutdown
  // and not just the child.
  auto after = fx_.run(codex::send_codex_notification(codex_.client->value, "x", support::Json(nullptr)));
  EXPECT_EQ(codex::codex_error_display(after.error()), "codex stdin is closed");
}

TEST_F(LiveSessionTest, ACodexSessionEndedByTheServerClosesTheRequestsItLeftPending) {
  (void)reset_and_open_turn(codex_.mapper->value);
  // The approval request with id 7 stays unanswered, which leaves one entry in
  // pending_server_requests for shutdown to close.
  mapping::map_codex_server_request(codex_.mapper->value, "item/commandExecution/requestApproval", support::Json(7),
                                    support::Json::object());
  LiveProviderSession live{codex_};
  fx_.run(note_stop_requested(split_session_handles(live)));
  EXPECT_TRUE(codex_.mapper->value.stop_requested);
  auto closing = fx_.run(shutdown_provider_session(std::move(live)));
  // One pending request gives one closing command, an "approval.resolved" row with decision
  // "cancel"; the ASSERT guards the closing[0] access that follows.
  ASSERT_EQ(closing.size(), 1u);
  const auto& activity = std::get<contracts::ThreadActivityAppendCommand>(closing[0]).activity;
  EXPECT_EQ(activity.kind, "approval.resolved");
  EXPECT_EQ(contracts::json_of(activity.payload)["decision"], "cancel");
  EXPECT_TRUE(codex_.mapper->value.pending_server_requests.empty());
}

}  // namespace
}  // namespace kavri::provider
