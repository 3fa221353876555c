/*
 * Pins down the edge cases of date stripping, id matching and version order with small tables of
 * inputs. All functions under test depend on their arguments alone, so the cases need no set-up
 * and can run in any order.
 */
#include "kavri/server/catalog/claude_model_ids.hpp"

#include <gtest/gtest.h>

namespace kavri::server::catalog {
namespace {

// The hyphen is required, so a bare "20250929" is not a date suffix, while "-20250929" strips to
// empty text, which differs from no result.
TEST(ClaudeModelIds, DateSuffixIsExactlyEightAsciiDigitsAfterTheLastHyphen) {
  struct Case {
    const char* id;
    std::optional<std::string> stripped;
  };
  const Case cases[] = {
      {"claude-opus-4-5-20250929", "claude-opus-4-5"},
      {"claude-opus-4-5", std::nullopt},             // the last piece is one digit
      {"claude-opus-4-5-2025092", std::nullopt},     // seven digits
      {"claude-opus-4-5-202509291", std::nullopt},   // nine digits
      {"claude-opus-4-5-20250929-v2", std::nullopt}, // a further hyphen part after the date
      {"claude-x-2025092\xd9\xa3", std::nullopt},    // a non-ASCII digit
      {"-20250929", ""},
      {"20250929", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_model_date_suffix(c.id), c.stripped) << c.id;
}

// Swapping the arguments changes the answer. The last check shows that matching is not by prefix:
// the undated id is "claude-opus-4-5", not "claude-opus-4".
TEST(ClaudeModelIds, OnlyTheCandidateLosesItsDate) {
  EXPECT_TRUE(model_id_matches("claude-opus-4-5-20250929", "claude-opus-4-5"));
  EXPECT_FALSE(model_id_matches("claude-opus-4-5", "claude-opus-4-5-20250929"));
  EXPECT_TRUE(model_id_matches("claude-opus-4-5", "claude-opus-4-5"));
  EXPECT_FALSE(model_id_matches("claude-opus-4-5-20250929", "claude-opus-4"));
}

// As text "2.0.10" sorts before "2.0.9"; as numbers 10 comes after 9. Equal versions are not older
// in either direction.
TEST(ClaudeModelIds, VersionOrderIsNumericPerPiece) {
  struct Case {
    const char* a;
    const char* b;
    bool older;
  };
  const Case cases[] = {
      {"2.0.9", "2.0.10", true},
      {"2.0.10", "2.0.9", false},
      {"2.1", "2.1.0", false},
      {"2.1.0", "2.1", false},
      {"v1.9", "2.0", true},
      {"vv2.0", "2.0", false},
      {"2.1.3 (Claude Code)", "2.1.3", false},
      {"", "0.0.1", true},
      {"abc", "0", false},
      {"2.x", "2.0", false},
      {"1234567890123456789012345.0", "1.0", true},  // a piece too large for 64 bits reads as 0
      {"V2.0", "1.0", true},                          // only a lower-case v is dropped
  };
  for (const auto& c : cases) EXPECT_EQ(is_older_version(c.a, c.b), c.older) << c.a << " < " << c.b;
}

// An empty piece reads as 0. The largest 64-bit value is kept, and one more turns its piece into
// 0.
TEST(ClaudeModelIds, ComponentsOfOddTexts) {
  EXPECT_EQ(version_components(""), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(version_components("v1..3"), (std::vector<std::uint64_t>{1, 0, 3}));
  EXPECT_EQ(version_components("18446744073709551615.18446744073709551616"),
            (std::vector<std::uint64_t>{UINT64_MAX, 0}));
}

}  // namespace
}  // namespace kavri::server::catalog
