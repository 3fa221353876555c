/*
 * Pins down how identifiers treat their text: kept unchanged, refused when blank, and ordered by
 * bytes.
 */
#include "kavri/contracts/identifiers.hpp"

#include <gtest/gtest.h>

namespace kavri::contracts {
namespace {

TEST(Identifier, KeepsTheTextExactlyAsSent) {
  auto id = ThreadId::make(" t1 ");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->str(), " t1 ");
}

TEST(Identifier, RefusesBlankTextNamingTheType) {
  for (const char* blank : {"", "   ", "\u3000", "\t\n"}) {
    auto id = ThreadId::make(blank);
    ASSERT_FALSE(id) << blank;
    EXPECT_EQ(id.error().message(), "ThreadId must be a non-empty string");
  }
  EXPECT_EQ(ProposedPlanId::make(" ").error().message(), "ProposedPlanId must be a non-empty string");
}

TEST(Identifier, OrdersByBytesShorterFirst) {
  auto a = ProjectId::trusted("ab"), b = ProjectId::trusted("abc"), c = ProjectId::trusted("\xc3\xa4");
  EXPECT_LT(a, b);
  // 0xc3 would be negative as a signed char and sort before 'a'.
  EXPECT_LT(b, c);  // bytes compare unsigned
}

}  // namespace
}  // namespace kavri::contracts
