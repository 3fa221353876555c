// Pacing an attached terminal's items, on a clock the test moves.
#include "kavri/server/terminal/output_pacing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavri::server::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = OutputPacing::Clock;

const Clock::time_point kStart = Clock::time_point{} + 1h;

streams::EncodedItem text(std::string value) {
  return streams::EncodedItem{std::make_shared<const std::string>(std::move(value))};
}

// The default caps with an interval of 10 ms, and the given cap changed.
OutputPacingLimits limits(std::size_t max_items = 0, std::size_t max_bytes = 0) {
  OutputPacingLimits chosen;
  chosen.interval = 10ms;
  if (max_items > 0) chosen.max_items = max_items;
  if (max_bytes > 0) chosen.max_bytes = max_bytes;
  return chosen;
}

std::vector<std::string> texts(std::vector<streams::EncodedItem> items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(*item.text);
  return out;
}

TEST(OutputPacingTest, TheFirstItemAfterAQuietIntervalLeavesAtOnce) {
  OutputPacing pacing(limits());
  EXPECT_FALSE(pacing.deadline().has_value());
  EXPECT_FALSE(pacing.due(kStart));
  pacing.hold(text("a"), true);
  ASSERT_TRUE(pacing.due(kStart));
  EXPECT_EQ(texts(pacing.take(kStart)), std::vector<std::string>{"a"});
  EXPECT_FALSE(pacing.due(kStart + 1h));  // nothing held

  // A key echoed a whole interval after the last send goes at once too.
  pacing.hold(text("b"), true);
  EXPECT_TRUE(pacing.due(kStart + 10ms));
}

TEST(OutputPacingTest, AStreamIsGatheredIntoOneBatchPerIntervalInOrder) {
  OutputPacing pacing(limits());
  pacing.hold(text("0"), true);
  ASSERT_EQ(pacing.take(kStart).size(), 1u);
  // Items arriving within the interval wait for its end, then leave together in the order they came.
  for (int n = 1; n <= 5; ++n) {
    pacing.hold(text(std::to_string(n)), true);
    EXPECT_FALSE(pacing.due(kStart + n * 1ms)) << n;
  }
  EXPECT_EQ(pacing.deadline(), kStart + 10ms);
  ASSERT_TRUE(pacing.due(kStart + 10ms));
  EXPECT_EQ(texts(pacing.take(kStart + 10ms)), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // The next interval counts from that send.
  pacing.hold(text("6"), true);
  EXPECT_EQ(pacing.deadline(), kStart + 20ms);
  EXPECT_FALSE(pacing.due(kStart + 19ms));
}

TEST(OutputPacingTest, AnythingButOutputAndAFullBatchLeaveAtOnce) {
  struct Case {
    const char* name;
    OutputPacingLimits chosen;
    std::vector<std::pair<std::string, bool>> items;  // text, output
  };
  const Case cases[] = {
      {"exit after output", limits(), {{"out", true}, {"exited", false}}},
      {"clear alone", limits(), {{"cleared", false}}},
      {"items cap", limits(3), {{"a", true}, {"b", true}, {"c", true}}},
      {"bytes cap", limits(0, 8), {{"abcd", true}, {"efgh", true}}},
  };
  for (const Case& c : cases) {
    OutputPacing pacing(c.chosen);
    pacing.hold(text("first"), true);
    pacing.take(kStart);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_FALSE(pacing.due(kStart + 1ms)) << c.name << " before item " << i;
      pacing.hold(text(c.items[i].first), c.items[i].second);
      expected.push_back(c.items[i].first);
    }
    ASSERT_TRUE(pacing.due(kStart + 1ms)) << c.name;
    EXPECT_EQ(texts(pacing.take(kStart + 1ms)), expected) << c.name;
    // After the early send the interval starts again.
    pacing.hold(text("more"), true);
    EXPECT_FALSE(pacing.due(kStart + 10ms)) << c.name;
    EXPECT_TRUE(pacing.due(kStart + 11ms)) << c.name;
  }
}

}  // namespace
}  // namespace kavri::server::terminal
