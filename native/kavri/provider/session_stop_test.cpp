#include "kavri/provider/session_stop.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/interrupt.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/server/mcp/registry.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

using contracts::OrchestrationSessionStatus;

std::vector<std::string> stop_warnings(const support::log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines())
    if (line.starts_with("WARN")) out.push_back(line);
  return out;
}

class SessionStopTest : public ::testing::Test {
 protected:
  SessionStopTest() { rx_.create_thread("t1", "claudeAgent", "claude-sonnet-4-5"); }

  void live() {
    rx_.reactor()->sessions->with([&](SessionMap& map) {
      map["t1"] = std::make_shared<LiveProviderSession>(LiveProviderSession{testing::scripted_claude_session("t1", script_)});
    });
  }
  bool in_table() { return rx_.entry("t1") != nullptr; }
  // An MCP credential of the thread's agent, as a launch issues it; its bare token.
  std::string grant() {
    server::mcp::set_mcp_endpoint(*rx_.fx().runtime().mcp, server::mcp::BoundAddress{"127.0.0.1", 4100});
    auto issued = server::issue_agent_mcp_credential(rx_.fx().runtime(), "t1", "claudeAgent");
    EXPECT_TRUE(issued);
    return issued ? issued->authorization.substr(std::string("Bearer ").size()) : std::string();
  }
  bool granted(const std::string& token) {
    return server::mcp::resolve_mcp_credential(*rx_.fx().runtime().mcp, token).has_value();
  }
  std::optional<std::string> interrupt(std::optional<std::string> turn) {
    return rx_.fx().run(interrupt_turn(rx_.reactor(), "t1", std::move(turn)));
  }
  std::optional<std::string> handle(contracts::EventBody body) {
    auto event = std::make_shared<contracts::OrchestrationEvent>();
    event->aggregate_id = "t1";
    event->body = std::move(body);
    return rx_.fx().run(handle_provider_event(rx_.reactor(), event));
  }

  codex::ScopedTimeScale fast_{100};
  support::log::Capture capture_;
  testing::ReactorFixture rx_;
  std::shared_ptr<testing::ClaudeScript> script_ = std::make_shared<testing::ClaudeScript>();
};

TEST_F(SessionStopTest, AStopForAnotherTurnThanTheActiveOneIsLoggedAndChangesNothing) {
  rx_.fx().set_session("t1", OrchestrationSessionStatus::Running, "turn-B");
  live();
  const auto events = rx_.fx().events().size();
  EXPECT_EQ(interrupt("turn-A"), std::nullopt);
  rx_.fx().run_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(stop_warnings(capture_),
            std::vector<std::string>{"WARN kavri_provider::reactor: ignoring a stop for a turn that is not running; "
                                     "the client's view is behind thread=t1 requested=turn-A active=turn-B"});
  EXPECT_TRUE(script_->requests.empty());
  EXPECT_EQ(rx_.fx().events().size(), events);
  EXPECT_EQ(rx_.fx().session("t1")->status, OrchestrationSessionStatus::Running);
}

TEST_F(SessionStopTest, WithoutALiveSessionTheThreadIsSettledEvenWhenNoTurnShows) {
  // No session record at all, and a request naming a turn: nothing is active, so it goes on.
  EXPECT_EQ(interrupt("turn-A"), std::nullopt);
  auto session = rx_.fx().session("t1");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->status, OrchestrationSessionStatus::Interrupted);
  EXPECT_EQ(session->last_error, std::string(kNoSessionReason));
  EXPECT_FALSE(session->active_turn_id);
  EXPECT_TRUE(stop_warnings(capture_).empty());
}

TEST_F(SessionStopTest, WithALiveSessionTheInterruptTaskRunsOnItsOwn) {
  rx_.fx().set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  script_->open_turn = false;  // the CLI closes the turn when asked
  live();
  EXPECT_EQ(interrupt("turn-1"), std::nullopt);
  ASSERT_TRUE(rx_.fx().run_until(
      [&] { return rx_.fx().session("t1")->status == OrchestrationSessionStatus::Interrupted; }));
  EXPECT_EQ(script_->requests, std::vector<std::string>{"interrupt"});
  EXPECT_EQ(script_->ended, 0);
  EXPECT_TRUE(in_table());  // an interrupt leaves the session in place
}

TEST_F(SessionStopTest, AStopWithoutSessionOrBusyTurnOnlyPublishesTheSessionAgain) {
  const auto before = rx_.fx().events().size();
  EXPECT_EQ(rx_.fx().run(stop_session(rx_.reactor(), "t1")), std::nullopt);
  EXPECT_EQ(rx_.fx().events().size(), before);  // no session record: nothing at all

  rx_.fx().set_session("t1", OrchestrationSessionStatus::Ready);
  const auto stored = *rx_.fx().session("t1");
  EXPECT_EQ(rx_.fx().run(stop_session(rx_.reactor(), "t1")), std::nullopt);
  const auto events = rx_.fx().events();
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_TRUE(events.back().command_id->str().starts_with("resync-session:t1:"));
  auto now = *rx_.fx().session("t1");
  now.updated_at = stored.updated_at;
  EXPECT_EQ(now, stored);
}

TEST_F(SessionStopTest, AStopEndsTheLiveSessionWithdrawsItsCredentialAndSettlesTheBusyThread) {
  const std::string token = grant();
  rx_.fx().set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  live();
  EXPECT_EQ(rx_.fx().run(stop_session(rx_.reactor(), "t1")), std::nullopt);
  EXPECT_FALSE(in_table());
  EXPECT_EQ(script_->closed_inputs, 1);
  EXPECT_EQ(script_->ended, 1);
  EXPECT_FALSE(granted(token));
  auto session = rx_.fx().session("t1");
  EXPECT_EQ(session->status, OrchestrationSessionStatus::Interrupted);
  EXPECT_EQ(session->last_error, std::string(kNoSessionReason));
  const auto last = rx_.fx().events().back();
  EXPECT_TRUE(last.command_id->str().starts_with("stranded-turn:t1:"));
}

TEST_F(SessionStopTest, DeletingAThreadWithdrawsItsCredentialWithOrWithoutALiveSession) {
  std::string token = grant();
  const auto before = rx_.fx().events().size();
  EXPECT_EQ(handle(contracts::ThreadDeleted{.thread_id = contracts::ThreadId::trusted("t1")}), std::nullopt);
  EXPECT_FALSE(granted(token));
  EXPECT_EQ(rx_.fx().events().size(), before);  // no turn is settled for a deleted thread

  token = grant();
  rx_.fx().set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  live();
  EXPECT_EQ(handle(contracts::ThreadDeleted{.thread_id = contracts::ThreadId::trusted("t1")}), std::nullopt);
  EXPECT_FALSE(granted(token));
  EXPECT_FALSE(in_table());
  EXPECT_EQ(script_->ended, 1);
  EXPECT_EQ(rx_.fx().session("t1")->status, OrchestrationSessionStatus::Running);
}

// The real launch path: a restart ends the CLI, and the next message starts a new one.
TEST(SessionRestartTest, ARestartIsAStopAndTheNextTurnLaunchesAFreshProcess) {
  testing::ReactorFixture rx;
  testing::FakeClaude claude{rx.dir() / "cli"};
  rx.reactor()->claude_program = claude.program();
  rx.create_thread("t1", "claudeAgent", "claude-sonnet-4-5");
  rx.send("t1", "m1", "one");
  ASSERT_EQ(rx.start("t1", "m1"), std::nullopt);
  ASSERT_EQ(rx.table_size(), 1u);

  auto event = std::make_shared<contracts::OrchestrationEvent>();
  contracts::ThreadSessionRestartRequestedPayload restart;
  restart.thread_id = contracts::ThreadId::trusted("t1");
  event->body = restart;
  {
    codex::ScopedTimeScale fast(100);  // the pump's drain wait after the CLI's input closed
    EXPECT_EQ(rx.fx().run(handle_provider_event(rx.reactor(), event)), std::nullopt);
  }
  EXPECT_EQ(rx.table_size(), 0u);
  auto session = rx.fx().session("t1");
  EXPECT_NE(session->status, OrchestrationSessionStatus::Running);  // the CLI's exit or the stop closed the turn
  EXPECT_FALSE(session->active_turn_id);

  rx.send("t1", "m2", "two");
  ASSERT_EQ(rx.start("t1", "m2"), std::nullopt);
  EXPECT_EQ(claude.launches().size(), 2u);
  rx.shut_down_all();
}

// The real launch path with the real mapping: the CLI's input closes, it ends the open turn on its way out
// (here by just exiting), and the stop settles the turn. In whichever order the exit and the stop's own
// settling reach the log, the turn ends interrupted and never as an error.
TEST(SessionStopRealMappingTest, StoppingALiveTurnSettlesItInterruptedAndNeverAsAnError) {
  testing::ReactorFixture rx;
  testing::FakeClaude claude{rx.dir() / "cli"};
  rx.reactor()->claude_program = claude.program();
  rx.create_thread("t1", "claudeAgent", "claude-sonnet-4-5");
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const std::string message = "m" + std::to_string(round);
    rx.send("t1", message, "go");
    ASSERT_EQ(rx.start("t1", message), std::nullopt);
    ASSERT_EQ(rx.fx().session("t1")->status, OrchestrationSessionStatus::Running);
    const std::size_t before = rx.fx().events().size();
    {
      codex::ScopedTimeScale fast(100);  // the pump's drain wait after the CLI's input closed
      EXPECT_EQ(rx.fx().run(stop_session(rx.reactor(), "t1")), std::nullopt);
    }
    // Let the pump map the CLI's exit, whenever it comes.
    rx.fx().run_until([] { return false; }, std::chrono::milliseconds(300));
    auto session = rx.fx().session("t1");
    EXPECT_EQ(session->status, OrchestrationSessionStatus::Interrupted);
    EXPECT_FALSE(session->active_turn_id);
    const auto events = rx.fx().events();
    for (std::size_t i = before; i < events.size(); ++i) {
      if (const auto* set = std::get_if<contracts::ThreadSessionSet>(&events[i].body))
        EXPECT_NE(set->session.status, OrchestrationSessionStatus::Error);
      if (const auto* added = std::get_if<contracts::ThreadActivityAppended>(&events[i].body))
        EXPECT_NE(added->activity.kind, "runtime.error");
    }
  }
}

}  // namespace
}  // namespace kavri::provider
