/*
 * Tests the text helpers at their limits and on multi-byte characters, where byte and character
 * counts differ.
 */
#include "kavri/provider/mapping/text.hpp"

#include <gtest/gtest.h>

namespace kavri::provider::mapping {
namespace {

TEST(MappingText, FormatTokenCountUsesOneRoundedDecimalBelowTenThousandAndWholeThousandsAbove) {
  // 1.25 is exact as a double, so the tie goes to the even digit and gives 1.2k; the double
  // nearest 1.35 lies just above it, hence 1.4k. 9999 still takes the decimal branch and rounds up
  // to 10.0k.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},         {850, "850"},     {999, "999"},      {1000, "1.0k"},  {1234, "1.2k"}, {1250, "1.2k"},
      {1350, "1.4k"},   {1500, "1.5k"},   {9999, "10.0k"},   {10000, "10k"},  {12345, "12k"}, {12999, "12k"},
      {1000000, "1000k"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(format_token_count(n), text) << n;
}

TEST(MappingText, CutsCountCharactersAndNeverSplitOne) {
  // The literal is in two parts because a hex escape takes in the hex digits after it, and d and e
  // are such digits.
  const std::string emoji = "abc\xF0\x9F\x98\x80" "de";  // the 4th character takes four bytes
  EXPECT_EQ(truncate_chars(emoji, 4), "abc\xF0\x9F\x98\x80");
  EXPECT_EQ(truncate_chars(emoji, 3), "abc");
  EXPECT_EQ(truncate_chars("abcde", 5), "abcde");
  EXPECT_EQ(truncate_chars("abcde", 0), "");
  EXPECT_EQ(char_count(emoji), 6u);

  // One character over the limit drops four, as the dots count towards the 180.
  EXPECT_EQ(ellipsize_chars(std::string(181, 'x'), 180), std::string(177, 'x') + "...");
  EXPECT_EQ(ellipsize_chars(std::string(180, 'x'), 180), std::string(180, 'x'));
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";  // é, two bytes
  const std::string cut = ellipsize_chars(wide, 180);
  EXPECT_EQ(char_count(cut), 180u);
  // The last five bytes are one whole two-byte character and the dots.
  EXPECT_EQ(cut.substr(cut.size() - 5), "\xC3\xA9...");

  std::string long_text(500, 'a');
  long_text += std::string(2000, 'b');
  EXPECT_EQ(tail_chars(long_text, 2000), std::string(2000, 'b'));
  EXPECT_EQ(tail_chars(emoji, 3), "\xF0\x9F\x98\x80" "de");
  EXPECT_EQ(tail_chars("ab", 5), "ab");
}

}  // namespace
}  // namespace kavri::provider::mapping

namespace kavri::provider::mapping {
namespace {
TEST(MappingText, WordsAreRunsOfNonWhiteSpace) {
  EXPECT_EQ(count_words(""), 0u);
  EXPECT_EQ(count_words("  one\ttwo\n three  "), 3u);
  EXPECT_EQ(count_words("a\xE2\x80\x83" "b\xC2\xA0" "c"), 3u);  // em space, no-break space
  EXPECT_EQ(count_words("\xC3\xA9t\xC3\xA9"), 1u);
}

TEST(JoinTexts, PutsTheSeparatorBetweenEachTwo) {
  EXPECT_EQ(join_texts({}, ", "), "");
  EXPECT_EQ(join_texts({"a"}, ", "), "a");
  // An empty text still gets its separators.
  EXPECT_EQ(join_texts({"a", "", "b"}, ", "), "a, , b");
}

}  // namespace
}  // namespace kavri::provider::mapping
