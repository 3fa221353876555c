#include "kavri/support/unicode.hpp"

#include <gtest/gtest.h>

namespace kavri::support {
namespace {

TEST(UnicodeWhiteSpace, TrimsTheUnicodeSetAtBothEnds) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\u3000", ""},                        // ideographic space
      {"\u00a0 abc \u2028", "abc"},          // no-break space, line separator
      {" a b ", "a b"},                      // inner blanks stay
      {"\u200babc", "\u200babc"},            // zero-width space is not White_Space
      {"\x1c" "abc", "\x1c" "abc"},          // a separator control, not White_Space
      {"\xff abc", "\xff abc"},              // invalid UTF-8 is not trimmed
      {"x\xe3\x80", "x\xe3\x80"},            // truncated sequence at the end
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
  EXPECT_TRUE(is_blank("\t\n\v\f\r \u0085"));
  EXPECT_FALSE(is_blank(" t1 "));
}

TEST(UnicodeCodePoints, CountsSequencesNotBytes) {
  struct Case {
    std::string_view text;
    std::size_t count;
  } cases[] = {
      {"", 0}, {"mod+k", 5}, {"\u00e4\u00f6", 2}, {"\u3000x", 2}, {"\U0001F600", 1}, {"\x80\x80" "a", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_code_points(c.text), c.count) << c.text;
}

}  // namespace
}  // namespace kavri::support
