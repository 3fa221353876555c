/*
 * Checks where the two matchers differ: one needs the whole text, the other stops at the first hit
 * and returns its groups.
 */
#include "kavri/support/testing/patterns.hpp"

#include <gtest/gtest.h>

namespace kavri::support::testing {
namespace {

TEST(TestPatterns, FullMatchTakesTheWholeTextAndFirstMatchTheFirstPlaceWithItsGroups) {
  EXPECT_TRUE(full_match("ab12", "[a-z]+[0-9]+"));
  EXPECT_FALSE(full_match("ab12\n", "[a-z]+[0-9]+")) << "a match of a part is not a full match";
  EXPECT_TRUE(full_match("", "x?"));

  // In the raw string, `\n` and `\d` reach the regex compiler as escapes.
  const auto port = first_match("{\n  \"port\": 41234\n  \"port\": 9\n}", R"(\n  "port": (\d+)\n)");
  ASSERT_TRUE(port);
  EXPECT_EQ(*port, (std::vector<std::string>{"\n  \"port\": 41234\n", "41234"}));
  EXPECT_EQ(first_match("no port here", R"("port": (\d+))"), std::nullopt);
}

}  // namespace
}  // namespace kavri::support::testing
