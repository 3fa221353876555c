/*
 * Checks the ordering of versions and the reading of single pieces, each with its edge cases.
 */
#include "kavri/host/version.hpp"

#include <gtest/gtest.h>

namespace kavri::host {
namespace {

TEST(HostVersion, ComparesNumberListsWithLongerPrefixWinning) {
  struct Case {
    const char* candidate;
    const char* running;
    bool newer;
  };
  // "1.2.10" beats "1.2.9" because 10 > 9 as numbers, although as text it would sort lower.
  const Case cases[] = {
      {"1.2.10", "1.2.9", true},  {"1.3", "1.2.9", true},      {"1.4.0", "1.4", true},
      {"1.4", "1.4.0", false},    {"1.4.5-rc1", "1.4.0", false}, {"v1.4.0", "1.4.0", false},
      {"1.4.0", "1.4.0", false},  {"1.3.9", "1.4.0", false},   {"vv2", "1.9", true},
      {"18446744073709551616", "1", false},  // past 64 bits counts as 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_version(c.candidate, c.running), c.newer) << c.candidate << " vs " << c.running;
}

TEST(HostVersion, ReadsPiecesAsDecimalOrZero) {
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(version_components("v1.4.0"), (V{1, 4, 0}));
  EXPECT_EQ(version_components("1.4."), (V{1, 4, 0}));  // the empty last piece is kept
  // A minus sign, a leading blank and a capital "V" each make their piece 0.
  EXPECT_EQ(version_components("+1.-2. 3.V4"), (V{1, 0, 0, 0}));
  EXPECT_EQ(version_components("18446744073709551615"), (V{18446744073709551615ull}));
  // Splitting empty text still gives one empty piece, hence one 0 and not an empty list.
  EXPECT_EQ(version_components(""), (V{0}));
}

}  // namespace
}  // namespace kavri::host
