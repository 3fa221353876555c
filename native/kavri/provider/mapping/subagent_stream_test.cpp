/*
 * Feeds streamed blocks and completed elements of one subagent through the mapper and checks the
 * commands that come back. A block is opened by its index, grows by deltas and is closed by a
 * stop; the complete message then reports the same text again as a final element. The mapper
 * carries the state between these calls, so the order of calls within a test is part of what it
 * checks. Rows are compared by activity id, summary and payload, with time moved by hand.
 */
#include "kavri/provider/mapping/subagent_stream.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/mapping/agent_messages.hpp"
#include "kavri/provider/mapping/mapping_test_support.hpp"

namespace kavri::provider::mapping {
namespace {

using testing::as_activity;
using testing::payload;

// Wraps the four stream calls with one tool use id, "toolu_1". Starts and final items also name a
// task, while deltas and stops find their block by tool use id and index alone.
class SubagentStreamTest : public testing::MappingTest {
 protected:
  Commands start(std::uint64_t index, std::string_view type = "text", std::string_view task = "task1") {
    return map_agent_block_start(mapper_, task, "toolu_1", index, type);
  }
  Commands delta(std::uint64_t index, std::string_view piece) {
    return map_agent_block_delta(mapper_, "toolu_1", index, Json{{"type", "text_delta"}, {"text", piece}});
  }
  // A thinking element carries its text under "thinking", other types under "text", so the member
  // name has to follow the type.
  Commands final_item(std::string_view type, std::string_view text, std::string_view task = "task1") {
    Json element = Json::object();
    element["type"] = type;
    element[type == "thinking" ? "thinking" : "text"] = text;
    return map_agent_final_item(mapper_, task, "toolu_1", element);
  }
};

TEST_F(SubagentStreamTest, StartThrottledDeltasAndStop) {
  const Commands started = start(0);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(as_activity(started[0]).activity.id.str(), "agent-message:t1:task1:0");
  EXPECT_EQ(as_activity(started[0]).activity.summary, "Agent message");
  EXPECT_EQ(support::to_json_text(payload(started[0])),
            R"({"agentId":"task1","agentKind":"agent","blockIndex":0,"itemType":"assistant_message","streaming":true,)"
            R"("text":"","toolUseId":"toolu_1"})");
  // These pieces arrive 100, 200 and 300 ms after the start row and give no row, but their text is
  // kept: the update at 800 ms carries all four pieces as "Hello there".
  for (const char* piece : {"Hel", "lo", " the"}) {
    advance_ms(100);
    EXPECT_TRUE(delta(0, piece).empty()) << piece;
  }
  advance_ms(500);  // 800 ms after the start
  const Commands update = delta(0, "re");
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(payload(update[0])["text"], "Hello there");
  EXPECT_EQ(payload(update[0])["streaming"], true);
  advance_ms(800);
  EXPECT_TRUE(delta(0, "").empty());  // nothing new since the last row
  // A delta whose "text" is not a string is ignored and leaves the collected text as it was.
  EXPECT_TRUE(map_agent_block_delta(mapper_, "toolu_1", 0, Json{{"text", 5}}).empty());
  // Whatever this delta returns is not looked at; the blanks matter for the stop, whose payload
  // keeps them while its summary is trimmed.
  delta(0, "  ");
  const Commands stopped = map_agent_block_stop(mapper_, "toolu_1", 0);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(as_activity(stopped[0]).activity.id.str(), "agent-message:t1:task1:0");
  EXPECT_EQ(payload(stopped[0])["text"], "Hello there  ");
  EXPECT_EQ(payload(stopped[0])["streaming"], false);
  EXPECT_EQ(as_activity(stopped[0]).activity.summary, "Hello there");
  // The stop closes the block, so a second stop and a late delta find nothing to act on.
  EXPECT_TRUE(map_agent_block_stop(mapper_, "toolu_1", 0).empty());
  EXPECT_TRUE(delta(0, "late").empty());
}

TEST_F(SubagentStreamTest, TheCompleteMessageRepeatsAStreamedItemOnce) {
  start(0);
  delta(0, "Done.");
  map_agent_block_stop(mapper_, "toolu_1", 0);
  // The comparison ignores surrounding white space, so this element counts as the streamed "Done."
  // and gives no second row.
  EXPECT_TRUE(final_item("text", "\n Done. \n").empty());
  const Commands again = final_item("text", "Done.");  // the streamed entry was used up
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(as_activity(again[0]).activity.id.str(), "agent-message:t1:task1:1");
  EXPECT_EQ(payload(again[0])["streaming"], false);
}

TEST_F(SubagentStreamTest, TwoEqualElementsOfWhichOneStreamedGiveOneItem) {
  // One streamed thinking block can absorb one final thinking element. The text element with equal
  // words gets a row, the first thinking element is absorbed and the second gets a row of its own.
  start(3, "thinking");
  map_agent_block_delta(mapper_, "toolu_1", 3, Json{{"type", "thinking_delta"}, {"thinking", "hmm"}});
  map_agent_block_stop(mapper_, "toolu_1", 3);
  EXPECT_TRUE(final_item("text", "hmm").size() == 1u);  // another kind: not the streamed one
  EXPECT_TRUE(final_item("thinking", "hmm").empty());
  const Commands second = final_item("thinking", "hmm");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(as_activity(second[0]).activity.summary, "hmm");
  EXPECT_EQ(payload(second[0])["itemType"], "reasoning");
}

TEST_F(SubagentStreamTest, AnElementStillStreamingGivesNothing) {
  start(0);
  delta(0, "partial answer");
  // The block has not been stopped, yet its collected text already matches the final element after
  // trimming, so no duplicate row appears beside the open one.
  EXPECT_TRUE(final_item("text", " partial answer").empty());
  // A blank text and an element that is neither text nor thinking have nothing to show.
  EXPECT_TRUE(final_item("text", "   ").empty());
  EXPECT_TRUE(map_agent_final_item(mapper_, "task1", "toolu_1", Json{{"type", "tool_use"}}).empty());
}

TEST_F(SubagentStreamTest, LongBlocksAreCutAndSummarised) {
  // Two blanks and 24998 letters make 25000 characters. The payload keeps the first 20000, blanks
  // included, so 19998 letters; the summary drops the blanks first and then holds 120 letters with
  // no ellipsis.
  const std::string text = "  " + std::string(24998, 'y');
  const Commands rows = final_item("text", text);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(payload(rows[0])["text"].get<std::string>(), text.substr(0, 20000));
  EXPECT_EQ(as_activity(rows[0]).activity.summary, std::string(120, 'y'));
  const Commands thinking = start(1, "thinking");
  EXPECT_EQ(as_activity(thinking[0]).activity.summary, "Agent thinking");
  EXPECT_TRUE(start(2, "tool_use").empty());
}

// The number in a row id comes from a counter per task, not from the block index. Task "b" has
// used 0, so its block 0 becomes item 1, and opening a turn does not set the counter back.
TEST_F(SubagentStreamTest, ItemsAreNumberedPerTaskForTheSession) {
  EXPECT_EQ(next_agent_message_index(mapper_, "a"), 0u);
  EXPECT_EQ(next_agent_message_index(mapper_, "a"), 1u);
  EXPECT_EQ(next_agent_message_index(mapper_, "b"), 0u);
  EXPECT_EQ(next_agent_message_index(mapper_, "a"), 2u);
  open_turn(mapper_);
  EXPECT_EQ(as_activity(start(0, "text", "b")[0]).activity.id.str(), "agent-message:t1:b:1");
}

}  // namespace
}  // namespace kavri::provider::mapping
