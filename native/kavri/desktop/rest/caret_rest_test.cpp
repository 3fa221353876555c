/*
 * Drives CaretRest with made-up time points in place of a running clock, so minutes of quiet need
 * no waiting. The tests compare whole Step values, so an unwanted blink change or extra timer
 * fails like a missing one.
 */
#include <gtest/gtest.h>

#include "kavri/desktop/rest/caret_rest.hpp"

namespace kavri::desktop {
namespace {

using namespace std::chrono_literals;
using Step = CaretRest::Step;

TEST(CaretRest, BlinksWhileInUseRestsAfterTheTimeoutAndWakesOnTheNextInput) {
  const auto t0 = CaretRest::Clock::time_point{} + 1h;
  CaretRest rest(true, 10s, t0);
  EXPECT_EQ(rest.start(), (Step{.blink = std::nullopt, .check_in = 10s}));

  // Keys meanwhile push the rest on; they ask for no second look while one is pending.
  EXPECT_EQ(rest.input(t0 + 4s), Step{});
  EXPECT_EQ(rest.input(t0 + 6s), Step{});
  // The last key came at 6 s, so only 4 s were quiet and 10 - 4 = 6 s remain; at 16 s the quiet
  // equals the timeout, which is enough to rest.
  EXPECT_EQ(rest.check(t0 + 10s), (Step{.blink = std::nullopt, .check_in = 6s}));
  EXPECT_TRUE(rest.blinking());
  EXPECT_EQ(rest.check(t0 + 16s), (Step{.blink = false, .check_in = std::nullopt}));
  EXPECT_FALSE(rest.blinking());

  // At rest nothing is scheduled; the next key brings the blink back with a new timeout.
  EXPECT_EQ(rest.input(t0 + 5min), (Step{.blink = true, .check_in = 10s}));
  EXPECT_TRUE(rest.blinking());
  EXPECT_EQ(rest.check(t0 + 5min + 10s), (Step{.blink = false, .check_in = std::nullopt}));
}

TEST(CaretRest, ACaretTheSettingsKeepStillNeverStartsBlinking) {
  const auto t0 = CaretRest::Clock::time_point{} + 1h;
  CaretRest rest(false, 10s, t0);
  EXPECT_EQ(rest.start(), Step{});
  EXPECT_EQ(rest.input(t0 + 1s), Step{});
  // Past the timeout, yet no blink = false is reported, as nothing changes.
  EXPECT_EQ(rest.check(t0 + 20s), Step{});
  EXPECT_FALSE(rest.blinking());
}

TEST(CaretRest, ALateLookRestsAtOnceAndAnEarlyOneWaitsOnlyTheRemainder) {
  const auto t0 = CaretRest::Clock::time_point{} + 1h;
  struct Case {
    std::chrono::milliseconds looked_after;
    Step expected;
  };
  const Case cases[] = {
      {0ms, {.blink = std::nullopt, .check_in = 3s}},
      {2999ms, {.blink = std::nullopt, .check_in = 1ms}},
      {3s, {.blink = false, .check_in = std::nullopt}},
      {1h, {.blink = false, .check_in = std::nullopt}},
  };
  for (const auto& c : cases) {
    // A new object for each case: once at rest, check() returns an empty Step whatever the time.
    CaretRest rest(true, 3s, t0);
    rest.start();
    EXPECT_EQ(rest.check(t0 + c.looked_after), c.expected) << c.looked_after.count() << " ms";
  }
}

}  // namespace
}  // namespace kavri::desktop
