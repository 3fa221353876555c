/*
 * Checks the builders against a mapper whose clock the tests move by hand, so exact timestamps can
 * be expected. The fixture's mapper belongs to thread "t1" and starts at 10:00:00 with no open
 * turn. Tests advance the clock, open turns or put tasks straight into the mapper, then compare
 * the id, turn and date of each row. Steps within a test build on one another, so adding an
 * advance or an append shifts the expected values after it.
 */
#include "kavri/provider/mapping/activity_builders.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/mapping/mapping_test_support.hpp"

namespace kavri::provider::mapping {
namespace {

using contracts::OrchestrationThreadActivityTone;
using support::Json;
using testing::MappingTest;

class ActivityBuildersTest : public MappingTest {
 protected:
  // Tone and summary are fixed because the tool tests look only at ids and times.
  contracts::ThreadActivityAppendCommand tool(std::string_view kind, Json payload) {
    return append_tool_activity(mapper_, OrchestrationThreadActivityTone::Tool, kind, "Command run", std::move(payload));
  }
};

TEST_F(ActivityBuildersTest, SummaryRuleCommandIdsAndTimes) {
  auto blank = append_activity(mapper_, new_event_id(), OrchestrationThreadActivityTone::Info, "turn.phase", "  \t",
                               nullptr);
  EXPECT_EQ(blank.activity.summary, "turn.phase");
  EXPECT_FALSE(blank.activity.turn_id);
  EXPECT_EQ(blank.thread_id.str(), "t1");
  EXPECT_EQ(blank.activity.created_at, "2026-03-01T10:00:00.000Z");
  // Comparing as text works because these timestamps have one fixed-width UTC format, so text
  // order is time order.
  EXPECT_LE(blank.activity.created_at, blank.created_at);

  auto cut = append_activity(mapper_, new_event_id(), OrchestrationThreadActivityTone::Info, "k",
                             " " + std::string(149, 'x'), nullptr);
  // The leading space is kept and counts towards the limit: 1 space plus 119 x make 120
  // characters.
  EXPECT_EQ(cut.activity.summary, " " + std::string(119, 'x'));
  std::string wide;
  // Three bytes per sign make 360 bytes but 120 characters, so a limit counted in bytes would cut
  // this text.
  for (int i = 0; i < 120; ++i) wide += "\xE2\x82\xAC";  // €
  EXPECT_EQ(append_activity(mapper_, new_event_id(), OrchestrationThreadActivityTone::Info, "k", wide, nullptr)
                .activity.summary,
            wide);

  const std::string prefix = "provider:t1:thread-activity-append:";
  EXPECT_EQ(blank.command_id.str().substr(0, prefix.size()), prefix);
  // The prefix is followed by 36 characters, the length of a UUID in text form.
  EXPECT_EQ(blank.command_id.str().size(), prefix.size() + 36);
  EXPECT_NE(blank.command_id, cut.command_id);
  // Three appends so far (blank, cut and wide), each taking one command id.
  EXPECT_EQ(mapper_.command_counter, 3u);

  open_turn(mapper_);
  EXPECT_EQ(append_activity(mapper_, new_event_id(), OrchestrationThreadActivityTone::Info, "k", "s", nullptr)
                .activity.turn_id->str(),
            turn());
}

// The clock runs 10:00:00 for the start, :02 and :05 for the two updates and :09 for the
// completion.
TEST_F(ActivityBuildersTest, ToolCallRowsShareOneIdAndTheFirstUpdatesTime) {
  const Json call = {{"toolCallId", "call-1"}};
  auto started = tool("tool.started", call);
  advance_ms(2000);
  auto first = tool("tool.updated", call);
  advance_ms(3000);
  auto second = tool("tool.updated", call);
  advance_ms(4000);
  auto completed = tool("tool.completed", call);
  for (const auto* c : {&started, &first, &second, &completed}) EXPECT_EQ(c->activity.id.str(), "tool:t1:call-1");
  EXPECT_EQ(started.activity.created_at, "2026-03-01T10:00:00.000Z");
  for (const auto* c : {&first, &second, &completed}) EXPECT_EQ(c->activity.created_at, "2026-03-01T10:00:02.000Z");
  // Only the activity's date is pinned; the command keeps its real time, 2 + 3 + 4 seconds after
  // the start.
  EXPECT_EQ(completed.created_at, "2026-03-01T10:00:09.000Z");
  EXPECT_TRUE(mapper_.tool_call_times.empty());

  advance_ms(1000);
  // With no earlier update, the completion is dated by its own time and leaves nothing in the map.
  auto alone = tool("tool.completed", {{"toolCallId", "call-2"}});
  EXPECT_EQ(alone.activity.created_at, "2026-03-01T10:00:10.000Z");
  EXPECT_TRUE(mapper_.tool_call_times.empty());

  // A missing, empty or non-string toolCallId names no call, so each row gets a fresh 36-character
  // id and no time is pinned.
  for (const Json& payload : {Json::object(), Json{{"toolCallId", ""}}, Json{{"toolCallId", 5}}}) {
    auto row = tool("tool.updated", payload);
    EXPECT_EQ(row.activity.id.str().size(), 36u) << payload.dump();
  }
  EXPECT_TRUE(mapper_.tool_call_times.empty());
}

TEST_F(ActivityBuildersTest, TaskRowOfAnEarlierTurnGoesToThatTurnDatedNoLaterThanTheTasksEnd) {
  open_turn(mapper_);
  const std::string first_turn = turn();
  // Both tasks belong to the first turn; "bad-start" has a start that cannot be parsed as a
  // timestamp.
  mapper_.tasks["task"] = TaskInfo{.turn_id = first_turn, .start_time = "2026-03-01T10:00:00.000Z"};
  mapper_.tasks["bad-start"] = TaskInfo{.turn_id = first_turn, .start_time = "yesterday"};

  // The task's turn is still the open one, so the 5000 ms offset has no effect and the row is
  // dated now.
  auto same_turn = append_task_activity(mapper_, "task.completed", OrchestrationThreadActivityTone::Info, "done",
                                        nullptr, "task", 5000);
  EXPECT_EQ(same_turn.activity.turn_id->str(), first_turn);
  EXPECT_EQ(same_turn.activity.created_at, "2026-03-01T10:00:00.000Z");

  advance_ms(60'000);
  // A second turn replaces the first as the open one, so rows for "task" now have to be sent back
  // to first_turn.
  open_turn(mapper_);
  auto late = append_task_activity(mapper_, "task.completed", OrchestrationThreadActivityTone::Info, "done", nullptr,
                                   "task", 5000);
  EXPECT_EQ(late.activity.turn_id->str(), first_turn);
  // Start 10:00:00 plus 5000 ms, well before the current 10:01:00.
  EXPECT_EQ(late.activity.created_at, "2026-03-01T10:00:05.000Z");
  auto no_offset = append_task_activity(mapper_, "task.updated", OrchestrationThreadActivityTone::Info, "u", nullptr,
                                        "task", std::nullopt);
  EXPECT_EQ(no_offset.activity.created_at, "2026-03-01T10:00:00.000Z");
  auto long_task = append_task_activity(mapper_, "task.completed", OrchestrationThreadActivityTone::Info, "done",
                                        nullptr, "task", 3'600'000);
  EXPECT_EQ(long_task.activity.created_at, "2026-03-01T10:01:00.000Z");  // now is earlier than the end
  // Adding this offset to the start would overflow; the clamped sum is later than now, so now is
  // used.
  auto huge = append_task_activity(mapper_, "task.completed", OrchestrationThreadActivityTone::Info, "done", nullptr,
                                   "task", std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(huge.activity.created_at, "2026-03-01T10:01:00.000Z");

  auto unparsable = append_task_activity(mapper_, "task.completed", OrchestrationThreadActivityTone::Info, "done",
                                         nullptr, "bad-start", 5000);
  // The turn is corrected even though the date cannot be, so the row keeps the current time.
  EXPECT_EQ(unparsable.activity.turn_id->str(), first_turn);
  EXPECT_EQ(unparsable.activity.created_at, "2026-03-01T10:01:00.000Z");

  // "other" was never registered, so the row stays with the open turn.
  auto unknown = append_task_activity(mapper_, "task.completed", OrchestrationThreadActivityTone::Info, "done",
                                      nullptr, "other", 5000);
  EXPECT_EQ(unknown.activity.turn_id->str(), turn());

  // Having no open turn also counts as differing from the task's turn: the row goes to first_turn,
  // dated one second after the start.
  mapper_.open_turn.reset();
  auto no_turn = append_task_activity(mapper_, "task.completed", OrchestrationThreadActivityTone::Info, "done",
                                      nullptr, "task", 1000);
  EXPECT_EQ(no_turn.activity.turn_id->str(), first_turn);
  EXPECT_EQ(no_turn.activity.created_at, "2026-03-01T10:00:01.000Z");
}

TEST(ActivityBuilders, ToolResultBlocksAndPlanIds) {
  EXPECT_FALSE(has_tool_result_block(Json::array()));
  EXPECT_FALSE(has_tool_result_block(Json("tool_result")));
  EXPECT_TRUE(has_tool_result_block(Json::parse(R"([{"type":"text"},{"type":"tool_result"}])")));
  // Three near misses: a bare string, a type that is not a string, and the right value under the
  // wrong key.
  EXPECT_FALSE(has_tool_result_block(Json::parse(R"(["tool_result",{"type":5},{"kind":"tool_result"}])")));

  EXPECT_FALSE(proposed_plan_id_from_text("   "));
  EXPECT_EQ(proposed_plan_id_from_text("   ").error().message(), "ProposedPlanId must be a non-empty string");
  EXPECT_EQ(proposed_plan_id_from_text(" p1 ")->str(), " p1 ");
}

}  // namespace
}  // namespace kavri::provider::mapping
