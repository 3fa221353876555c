/*
 * Drives the turn-level mapping functions through the fixture's mapper_ and checks both the
 * commands they return and the state they leave in that mapper. Most tests open a turn first,
 * because text deltas, statistics and phase rows yield nothing without one. Results are compared
 * in the short form of describe, as single JSON members or as exact JSON text, which also fixes
 * the set and order of the keys. Times come from a test clock that starts at
 * 2026-03-01T10:00:00.000Z and is moved with advance_ms.
 */
#include "kavri/provider/mapping/provider_mapper.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/mapping/mapping_test_support.hpp"
#include "kavri/provider/mapping/turn_phase.hpp"

namespace kavri::provider::mapping {
namespace {

using support::Json;
using testing::describe;
using testing::MappingTest;
using testing::payload;
using testing::value;

class ProviderMapperTest : public MappingTest {};

TEST_F(ProviderMapperTest, OpeningATurnSetsTheSessionRunningWithTheNewTurnActive) {
  // Set before the turn opens, since the session command built by open_turn carries this id.
  mapper_.provider_instance_id = contracts::ProviderInstanceId::trusted("claude-work");
  auto opened = open_turn(mapper_);
  EXPECT_EQ(opened.assistant_message_id.str(), "assistant:" + opened.turn_id.str());
  EXPECT_EQ(opened.started_at, "2026-03-01T10:00:00.000Z");
  ASSERT_EQ(opened.commands.size(), 1u);
  const Json set = value(opened.commands[0]);
  EXPECT_EQ(set["session"]["status"], "running");
  EXPECT_EQ(set["session"]["activeTurnId"], opened.turn_id.str());
  EXPECT_EQ(set["session"]["providerName"], "claudeAgent");
  EXPECT_EQ(set["session"]["providerInstanceId"], "claude-work");
  EXPECT_EQ(set["session"]["runtimeMode"], "full-access");
  EXPECT_EQ(set["session"]["lastError"], nullptr);
  EXPECT_EQ(set["session"]["updatedAt"], set["createdAt"]);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the id open.
  EXPECT_EQ(set["commandId"].get<std::string>().rfind("provider:t1:thread-session-set:", 0), 0u);
}

TEST_F(ProviderMapperTest, ClosingAnImplicitTurnCompletesEverythingInOrder) {
  open_turn(mapper_);
  // The flag is what lets close_open_turn act; without it the call returns nothing and the turn
  // stays open.
  mapper_.implicit_turn = true;
  const std::string message = "assistant:" + turn();
  // Leaves a message without completion, so that closing the turn has one to complete.
  map_assistant_delta(mapper_, "hi");
  // Stands for thinking that is still going on; closing must finish its row with the status
  // "completed" and show 1500 tokens as "~1.5k".
  mapper_.thinking_progress = ThinkingProgress{new_event_id(), {}, 1500, 1500};
  advance_ms(2500);
  auto closed = close_open_turn(mapper_);
  // The session becomes ready last, because that command clears the active turn to which the rows
  // and the message before it belong.
  EXPECT_EQ(describe(closed), (std::vector<std::string>{"reasoning.progress", "turn.stats", "complete:" + message,
                                                        "session:ready"}));
  EXPECT_EQ(testing::as_activity(closed[0]).activity.summary, "Thought for ~1.5k tokens");
  EXPECT_EQ(support::to_json_text(payload(closed[0])), R"({"detail":"","estimatedTokens":1500,"status":"completed"})");
  EXPECT_EQ(payload(closed[1])["completed"], true);
  // The duration runs from open_turn to the close: the 2500 ms by which the clock was advanced in
  // between.
  EXPECT_EQ(payload(closed[1])["durationMs"], 2500);
  // The test sets no such counter itself; the number is taken over from the thinking progress.
  EXPECT_EQ(payload(closed[1])["thinkingTokens"], 1500);
  EXPECT_EQ(value(closed[3])["session"]["activeTurnId"], nullptr);
  EXPECT_FALSE(mapper_.open_turn);
  // Closing again is harmless: with no open turn left there is nothing to emit.
  EXPECT_TRUE(close_open_turn(mapper_).empty());
}

TEST_F(ProviderMapperTest, AUserTurnIsNeverClosedByTheMapping) {
  open_turn(mapper_);
  // open_turn leaves implicit_turn unset, so the close must neither emit a command nor touch the
  // turn.
  EXPECT_TRUE(close_open_turn(mapper_).empty());
  EXPECT_TRUE(mapper_.open_turn);
}

TEST_F(ProviderMapperTest, TurnStatsKeepOneIdAndPublishTheCounters) {
  // The counters exist per turn, so without one there is nothing to publish.
  EXPECT_FALSE(build_turn_stats(mapper_, false));
  open_turn(mapper_);
  mapper_.turn_stats->output_tokens = 50;
  mapper_.turn_stats->cost_usd = 0.1234;
  auto first = build_turn_stats(mapper_, false);
  auto second = build_turn_stats(mapper_, true);
  // Both publications share one id, which makes the second an update of the same row and not
  // another row.
  EXPECT_EQ(testing::as_activity(*first).activity.id, testing::as_activity(*second).activity.id);
  // The duration stays null while the turn is not completed; the counters that were not set appear
  // as zero instead of being left out.
  EXPECT_EQ(support::to_json_text(payload(*first)),
            R"({"apiCalls":0,"completed":false,"costUsd":0.1234,"durationMs":null,"inputTokens":0,)"
            R"("outputTokens":50,"sessionCostUsd":0.0,"textChars":0,"thinkingTokens":0,"toolCalls":0})");
  EXPECT_EQ(testing::as_activity(*first).activity.summary, "Turn stats");
  // JSON has no number for infinity, so a cost that is not finite is published as null.
  mapper_.turn_stats->cost_usd = std::numeric_limits<double>::infinity();
  EXPECT_EQ(payload(*build_turn_stats(mapper_, true))["costUsd"], nullptr);
}

TEST_F(ProviderMapperTest, EachTurnCostsWhatItAddedToTheConversationTotal) {
  // The Claude CLI reports the conversation's total so far with every result, over a resume too.
  struct Step {
    std::optional<double> known;  // the total kept before the result
    double reported;
    std::optional<double> turn;   // the turn's own cost
  };
  // The turn's share is the reported total minus the kept one, as in 0.75 - 0.25 = 0.5. A report
  // below the kept total cannot continue it, so 0.125 after 0.75 counts whole. All values are
  // exact binary fractions, which lets the test compare doubles for equality.
  const std::vector<Step> steps = {
      {0.0, 0.25, 0.25},          // the first turn of a new conversation
      {0.25, 0.75, 0.5},          // a later turn of the same one
      {0.75, 0.75, 0.0},          // a turn that cost nothing
      {0.75, 0.125, 0.125},       // a count started afresh
      {std::nullopt, 2.0, std::nullopt},  // resumed without a recorded total: this turn's share is unknown
  };
  for (const Step& step : steps) {
    mapper_.session_cost_usd = step.known;
    EXPECT_EQ(record_session_cost(mapper_, step.reported), step.turn) << step.reported;
    // The report is kept even when the share is unknown, so that the next turn has a total to
    // subtract from.
    EXPECT_EQ(mapper_.session_cost_usd, step.reported);
  }
  mapper_.session_cost_usd = 1.0;
  // Had the NaN been kept, each later subtraction from it would give NaN as well.
  EXPECT_EQ(record_session_cost(mapper_, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(mapper_.session_cost_usd, 1.0);  // a total that is no number changes nothing
}

TEST_F(ProviderMapperTest, AssistantMessageSegmentsAndCompletion) {
  EXPECT_TRUE(map_assistant_delta(mapper_, "no turn").empty());
  open_turn(mapper_);
  // Completion needs a message that has received text; opening the turn alone does not start one.
  EXPECT_FALSE(complete_assistant_message(mapper_));  // no text yet
  EXPECT_TRUE(map_assistant_delta(mapper_, "").empty());
  const std::string base = "assistant:" + turn();
  auto first = map_assistant_delta(mapper_, "a");
  // The first message of a turn has the plain id; after a completion the next text starts a new
  // segment, with ":1" and then ":2" added to that id. Text that follows without a completion
  // stays in the same segment, as "b" and "c" do.
  EXPECT_EQ(describe(first), std::vector<std::string>{"delta:" + base + ":a"});
  EXPECT_TRUE(complete_assistant_message(mapper_));
  // The first call used up the open message, so a repeated completion yields nothing.
  EXPECT_FALSE(complete_assistant_message(mapper_));
  EXPECT_EQ(describe(map_assistant_delta(mapper_, "b")), std::vector<std::string>{"delta:" + base + ":1:b"});
  EXPECT_EQ(describe(map_assistant_delta(mapper_, "c")), std::vector<std::string>{"delta:" + base + ":1:c"});
  complete_assistant_message(mapper_);
  EXPECT_EQ(describe(map_assistant_delta(mapper_, "d")), std::vector<std::string>{"delta:" + base + ":2:d"});
  // Pieces keep their outer spaces; trimming them would join words that are split between two
  // deltas.
  const Json delta = value(map_assistant_delta(mapper_, " e ")[0]);
  EXPECT_EQ(delta["delta"], " e ");
  EXPECT_EQ(delta["turnId"], turn());
  EXPECT_EQ(delta["commandId"].get<std::string>().rfind("provider:t1:assistant-delta:", 0), 0u);
}

TEST_F(ProviderMapperTest, CommandIdsDifferWithinOneMillisecond) {
  std::set<std::string> ids;
  // The loop does not advance the clock, so a timestamp alone could not keep the ids apart; a
  // single repeat would leave fewer than 100 in the set.
  for (int i = 0; i < 100; ++i) ids.insert(new_provider_command_id(mapper_, "assistant-delta").str());
  EXPECT_EQ(ids.size(), 100u);
}

TEST_F(ProviderMapperTest, StderrTailKeepsTwelveTrimmedLinesOf400Characters) {
  for (int i = 1; i <= 13; ++i) push_stderr_tail(mapper_, "  line " + std::to_string(i) + "\n");
  push_stderr_tail(mapper_, "     ");
  ASSERT_EQ(mapper_.stderr_tail.size(), 12u);
  EXPECT_EQ(mapper_.stderr_tail.front(), "line 2");
  EXPECT_EQ(mapper_.stderr_tail.back(), "line 13");
  push_stderr_tail(mapper_, std::string(500, 'z'));
  EXPECT_EQ(mapper_.stderr_tail.back(), std::string(400, 'z'));
}

TEST_F(ProviderMapperTest, SessionRecordAndTaskLookup) {
  EXPECT_FALSE(build_claude_session_record(mapper_));
  mapper_.provider_session_id = "sess-1";
  EXPECT_EQ(build_claude_session_record(mapper_), (server::ProviderCursor{"claudeAgent", "sess-1", std::nullopt}));
  mapper_.tasks["t1"] = TaskInfo{.tool_use_id = "u1"};
  // A task that is known but has no tool use id gives the same empty answer as "t3", which was
  // never added.
  mapper_.tasks["t2"] = TaskInfo{};
  EXPECT_EQ(lookup_task_tool_use_id(mapper_, "t1"), "u1");
  EXPECT_FALSE(lookup_task_tool_use_id(mapper_, "t2"));
  EXPECT_FALSE(lookup_task_tool_use_id(mapper_, "t3"));
  EXPECT_EQ(empty_provider_instance_id_error(), "ProviderInstanceId must be a non-empty string");
}

class TurnPhaseTest : public MappingTest {};

TEST_F(TurnPhaseTest, OnePhaseRowPerTurnAndNoRowForAnUnchangedPhase) {
  EXPECT_FALSE(set_turn_phase(mapper_, "thinking", "Thinking", std::nullopt));
  open_turn(mapper_);
  auto thinking = set_turn_phase(mapper_, "thinking", "Thinking", std::nullopt);
  ASSERT_TRUE(thinking);
  EXPECT_EQ(support::to_json_text(payload(*thinking)),
            R"({"detail":null,"label":"Thinking","phase":"thinking","since":"2026-03-01T10:00:00.000Z"})");
  EXPECT_FALSE(set_turn_phase(mapper_, "thinking", "Thinking", std::nullopt));
  // Only phase and detail decide whether something changed; a new label alone gives no row.
  EXPECT_FALSE(set_turn_phase(mapper_, "thinking", "Other label", std::nullopt));
  advance_ms(10);
  // A new detail within the same phase does count as a change. It updates the turn's row under the
  // same id and restarts "since", here 10 ms after the opening.
  auto detailed = set_turn_phase(mapper_, "thinking", "Thinking", "more");
  ASSERT_TRUE(detailed);
  EXPECT_EQ(testing::as_activity(*detailed).activity.id, testing::as_activity(*thinking).activity.id);
  EXPECT_EQ(payload(*detailed)["since"], "2026-03-01T10:00:00.010Z");
  auto tool = set_turn_phase(mapper_, "tool", "Running command", "Bash: ls");
  EXPECT_FALSE(set_turn_phase(mapper_, "tool", "Editing files", "Bash: ls"));
  // A blank label cannot serve as a summary, so the summary falls back to "turn.phase" while the
  // payload keeps the label as given.
  auto blank = set_turn_phase(mapper_, "x", " ", std::nullopt);
  EXPECT_EQ(testing::as_activity(*blank).activity.summary, "turn.phase");
  EXPECT_EQ(payload(*blank)["label"], " ");

  const auto old_id = testing::as_activity(*thinking).activity.id;
  // The new turn forgets the last phase: the same "x" that would give no row in the old turn gives
  // one here, under a new id.
  open_turn(mapper_);
  auto next = set_turn_phase(mapper_, "x", " ", std::nullopt);
  ASSERT_TRUE(next);
  EXPECT_NE(testing::as_activity(*next).activity.id, old_id);
  mapper_.open_turn.reset();
  EXPECT_FALSE(set_turn_phase(mapper_, "y", "Y", std::nullopt));
}

}  // namespace
}  // namespace kavri::provider::mapping
