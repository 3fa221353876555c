/*
 * Checks how a provider session is brought to rest after its turn finished, was cut off or never
 * started. Each fixture test creates its threads, usually gives them a session, runs a settle
 * coroutine to completion through the fixture, then reads back the session, messages, activity
 * rows or events it left. For most settle calls an empty result means success and a value is the
 * refusal text. The "after" variant instead yields a value that says whether there was anything to
 * settle, so has_value() has to be read differently for it.
 */
#include "kavri/provider/settle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/provider/codex_test_support.hpp"

namespace kavri::provider {
namespace {

using contracts::OrchestrationSessionStatus;
using contracts::RuntimeMode;

class SettleTest : public ::testing::Test {
 protected:
  testing::RuntimeFixture fx_;

  // Returns command ids in event order. The session a test sets through the fixture is stored as
  // such an event too, so its id comes before those of the settles.
  std::vector<std::string> session_set_ids() {
    std::vector<std::string> ids;
    for (const auto& event : fx_.events())
      if (event.type() == contracts::OrchestrationEventType::ThreadSessionSet && event.command_id)
        ids.push_back(event.command_id->str());
    return ids;
  }
};

TEST_F(SettleTest, InterruptsWithTheReasonAndKeepsTheSessionFields) {
  fx_.create_thread("t1");
  fx_.set_session("t1", OrchestrationSessionStatus::Running, "turn-1", RuntimeMode::Auto);
  auto failure = fx_.run(dispatch_provider_command(fx_.runtime(), "t1", "gone"));
  EXPECT_FALSE(failure.has_value());
  auto session = fx_.session("t1");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->status, OrchestrationSessionStatus::Interrupted);
  // The settle call was given only a thread id and a reason, so provider, instance and mode must
  // have been carried over from the stored session.
  EXPECT_EQ(session->provider_name, "codex");
  EXPECT_EQ(session->provider_instance_id->str(), "codex");
  EXPECT_EQ(session->runtime_mode, RuntimeMode::Auto);
  EXPECT_FALSE(session->active_turn_id);
  EXPECT_EQ(session->last_error, "gone");

  // A second settle is a new command with its own id.
  (void)fx_.run(dispatch_provider_command(fx_.runtime(), "t1", "again"));
  auto ids = session_set_ids();
  // One id from set_session and one from each of the two settles. The loop starts at 1 to skip the
  // fixture's own.
  ASSERT_EQ(ids.size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(ids[i].starts_with("stranded-turn:t1:")) << ids[i];
    // Only the prefix and the length of the suffix are fixed, since the suffix differs from one
    // settle to the next.
    EXPECT_EQ(ids[i].size(), std::string("stranded-turn:t1:").size() + 36);
  }
  EXPECT_NE(ids[1], ids[2]);
}

TEST_F(SettleTest, AnAnswerLeftMidStreamIsClosedWithTheTextItHad) {
  fx_.create_thread("t1");
  fx_.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  // Streams one piece of assistant text. The command id is built from message id and text, so two
  // deltas to one message stay distinct commands as long as their texts differ.
  const auto delta = [this](const std::string& id, const std::string& text) {
    contracts::ThreadMessageAssistantDeltaCommand command;
    command.command_id = contracts::CommandId::trusted("delta-" + id + "-" + text);
    command.thread_id = contracts::ThreadId::trusted("t1");
    command.message_id = contracts::MessageId::trusted(id);
    command.delta = text;
    command.turn_id = contracts::TurnId::trusted("turn-1");
    command.created_at = "2026-02-01T00:00:01.000Z";
    fx_.dispatch(command);
  };
  delta("a1", "Thinking ");
  delta("a1", "it over");
  // Returns a copy of the messages, so each call shows the state at that moment and the result can
  // be used outside the query. The thread must exist, because the lookup is dereferenced
  // unchecked.
  const auto messages = [this] {
    return server::run_read_model_query(fx_.runtime(), [](const contracts::OrchestrationReadModel& model) {
      return core::find_thread(model, "t1")->messages;
    });
  };
  ASSERT_TRUE(messages().back().streaming);

  // Every way of settling: the agent that was writing the answer is gone.
  const std::vector<std::function<boost::asio::awaitable<std::optional<std::string>>()>> settles = {
      [this] { return dispatch_provider_command(fx_.runtime(), "t1", "restarted"); },
      [this] { return settle_failed_start(fx_.runtime(), "t1", FailedStart{.failure = "no codex", .agent = "Codex"}); },
      [this] { return settle_finished_turn(fx_.runtime(), "t1"); },
  };
  // Pass i opens its own message: a2, a3 and a4 for i = 0, 1 and 2. The first pass must also close
  // a1, which is still streaming from the deltas above.
  for (std::size_t i = 0; i < settles.size(); ++i) {
    delta("a" + std::to_string(i + 2), "half an answer");
    EXPECT_FALSE(fx_.run(settles[i]()).has_value()) << i;
    // Looks at the whole thread on each pass, so a message closed by an earlier settle must stay
    // closed and keep its turn.
    for (const auto& message : messages()) {
      EXPECT_FALSE(message.streaming) << i << " " << message.id.str();
      EXPECT_EQ(message.turn_id->str(), "turn-1");
    }
  }
  // The two deltas joined, "Thinking " and "it over": closing the message neither replaced nor
  // dropped the text already received.
  EXPECT_EQ(messages().front().text, "Thinking it over");
  // a1 plus one message per pass, so settling added no message of its own.
  EXPECT_EQ(messages().size(), 4u);
  // The finished-turn settle is last in the list, so its status is the one that remains after the
  // interrupted and failed ones.
  EXPECT_EQ(fx_.session("t1")->status, OrchestrationSessionStatus::Ready);
}

// "kind turn summary payload" of a thread's rows.
std::vector<std::string> rows(const std::vector<contracts::OrchestrationThreadActivity>& activities) {
  std::vector<std::string> out;
  // A row without a turn prints "-" in that position, which lets the expected strings state
  // outright that no turn was set.
  for (const auto& activity : activities)
    out.push_back(activity.kind + " " + (activity.turn_id ? activity.turn_id->str() : "-") + " " + activity.summary + " " +
                  support::to_json_text(contracts::json_of(activity.payload)));
  return out;
}

TEST_F(SettleTest, AFailedStartLeavesARowWithItsReasonOutsideAnyTurn) {
  fx_.create_thread("t1");
  fx_.set_session("t1", OrchestrationSessionStatus::Starting);
  EXPECT_FALSE(fx_.run(settle_failed_start(fx_.runtime(), "t1",
                                           FailedStart{.failure = "process exited before answering initialize: no root",
                                                       .agent = "Claude Code",
                                                       .message_id = "m1",
                                                       .permission_refused = true}))
                   .has_value());
  // Records a second failure without settling: it adds a row, while the session checks below still
  // expect the error of the first one.
  fx_.run(record_failed_start(fx_.runtime(), "t1", FailedStart{.failure = "io: Broken pipe", .agent = "Codex", .message_id = "m2"}));
  // Both rows may carry the same millisecond, and rows of one time are ordered by their (random) ids: compared sorted.
  std::vector<std::string> written = rows(fx_.activities("t1"));
  std::ranges::sort(written);
  // Only the start marked permission_refused carries a "class" key; the other row leaves the key
  // out. Both have "-" for the turn.
  EXPECT_EQ(written,
            (std::vector<std::string>{
                R"(runtime.error - Claude Code did not start {"class":"permission_error","detail":"process exited before )"
                R"(answering initialize: no root","message":"process exited before answering initialize: no root","messageId":"m1"})",
                R"(runtime.error - Codex did not start {"detail":"io: Broken pipe","message":"io: Broken pipe","messageId":"m2"})",
            }));
  // Reads the unsorted list, so either row may come first; the check holds because both are
  // errors.
  EXPECT_EQ(fx_.activities("t1").front().tone, contracts::OrchestrationThreadActivityTone::Error);
  const auto session = fx_.session("t1");
  EXPECT_EQ(session->status, OrchestrationSessionStatus::Error);
  EXPECT_EQ(session->last_error, "process exited before answering initialize: no root");
}

TEST_F(SettleTest, ACutOffTurnSaysInTheTurnWhatCutItOff) {
  // Each case pairs a cause and the session before the cut with the exact row expected. The cause
  // picks the wording and the active turn decides where the row goes, so the second case gets a
  // row in turn-2 although its session was Ready.
  const struct {
    TurnCutOff cause;
    OrchestrationSessionStatus status;
    std::optional<std::string> active_turn;
    std::string row;
  } cases[] = {
      {TurnCutOff::ServerRestart, OrchestrationSessionStatus::Running, "turn-1",
       R"(turn.aborted turn-1 Interrupted by a server restart {"reason":"The turn was interrupted: the server )"
       R"(restarted while it was running."})"},
      {TurnCutOff::SessionLost, OrchestrationSessionStatus::Ready, "turn-2",
       R"(turn.aborted turn-2 Interrupted by a lost agent session {"reason":"The turn was interrupted: its provider )"
       R"(session was no longer running."})"},
      // a session cut off while it started has no turn to put the row in
      {TurnCutOff::ServerRestart, OrchestrationSessionStatus::Starting, std::nullopt,
       R"(turn.aborted - Interrupted by a server restart {"reason":"The turn was interrupted: the server )"
       R"(restarted while it was running."})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh thread per case (t1, t2, t3) keeps the rows apart, so the comparison below also
    // proves that exactly one row was written.
    const std::string thread = "t" + std::to_string(++n);
    fx_.create_thread(thread);
    fx_.set_session(thread, c.status, c.active_turn);
    EXPECT_FALSE(fx_.run(settle_cut_off_turn(fx_.runtime(), thread, c.cause)).has_value()) << thread;
    EXPECT_EQ(rows(fx_.activities(thread)), std::vector<std::string>{c.row}) << thread;
    const auto session = fx_.session(thread);
    EXPECT_EQ(session->status, OrchestrationSessionStatus::Interrupted) << thread;
    // The session's error must be the text of cut_off_reason, while the row above is compared with
    // literal wording, so rewording a reason means updating the table as well.
    EXPECT_EQ(session->last_error, std::string(cut_off_reason(c.cause))) << thread;
  }
}

TEST_F(SettleTest, AThreadWithoutSessionKeepsItsOwnRuntimeMode) {
  fx_.create_thread("t1", RuntimeMode::ApprovalRequired);
  EXPECT_FALSE(fx_.run(dispatch_provider_command(fx_.runtime(), "t1", "why")).has_value());
  auto session = fx_.session("t1");
  ASSERT_TRUE(session);
  // With no earlier session there is no provider to carry over, so both provider fields stay empty
  // and the mode comes from the thread itself.
  EXPECT_EQ(session->provider_name, std::nullopt);
  EXPECT_EQ(session->provider_instance_id, std::nullopt);
  EXPECT_EQ(session->runtime_mode, RuntimeMode::ApprovalRequired);

  // Only a missing thread falls back to full-access.
  auto command = build_settle_command(contracts::ThreadId::trusted("nope"), std::nullopt, std::nullopt,
                                      OrchestrationSessionStatus::Interrupted, "x");
  EXPECT_EQ(command.session.runtime_mode, RuntimeMode::FullAccess);
}

// Busy means starting, running, or still holding an active turn. Ready without a turn is therefore
// the one case left alone, while Ready with turn-1 is settled.
TEST_F(SettleTest, SettlesAfterOnlyWhileBusy) {
  struct Case {
    OrchestrationSessionStatus status;
    std::optional<std::string> turn;
    bool settled;
  };
  const std::vector<Case> cases = {
      {OrchestrationSessionStatus::Ready, std::nullopt, false},
      {OrchestrationSessionStatus::Starting, std::nullopt, true},
      {OrchestrationSessionStatus::Running, "turn-1", true},
      {OrchestrationSessionStatus::Ready, "turn-1", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string thread = "t" + std::to_string(++n);
    fx_.create_thread(thread);
    fx_.set_session(thread, c.status, c.turn);
    auto result = fx_.run(dispatch_provider_command_after(fx_.runtime(), thread, "stopped"));
    // A value only says that the call went through; the flag inside it tells whether the session
    // was settled.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.settled) << thread;
    // A session that was not busy must keep the status it was given.
    EXPECT_EQ(fx_.session(thread)->status, c.settled ? OrchestrationSessionStatus::Interrupted : c.status) << thread;
  }
  // No thread at all: not busy.
  auto missing = fx_.run(dispatch_provider_command_after(fx_.runtime(), "nope", "x"));
  // A missing thread is an ordinary "nothing to settle" here, whereas dispatch_provider_command
  // reports it as a refusal.
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(*missing);
}

TEST_F(SettleTest, FinishedTurnsGoReadyAndRefusalsComeBackAsText) {
  fx_.create_thread("t1");
  fx_.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  EXPECT_FALSE(fx_.run(settle_finished_turn(fx_.runtime(), "t1")).has_value());
  auto session = fx_.session("t1");
  EXPECT_EQ(session->status, OrchestrationSessionStatus::Ready);
  EXPECT_EQ(session->last_error, std::nullopt);
  // The settle is the latest session change, so its id is last. Its prefix differs from the
  // "stranded-turn:" one of an interrupting settle.
  EXPECT_TRUE(session_set_ids().back().starts_with("finished-turn:t1:"));

  auto refused = fx_.run(dispatch_provider_command(fx_.runtime(), "nope", "x"));
  // Here a value means failure: the thread does not exist, and the refusal is returned as text
  // rather than thrown.
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->empty());
}

}  // namespace
}  // namespace kavri::provider
