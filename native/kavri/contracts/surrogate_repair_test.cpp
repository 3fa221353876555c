#include "kavri/contracts/surrogate_repair.hpp"

#include <gtest/gtest.h>

namespace kavri::contracts {
namespace {

TEST(RepairLoneSurrogates, ReplacesOnlyUnpairedSurrogateEscapes) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {R"({"t":"\ud83d\ude00"})", R"({"t":"\ud83d\ude00"})"},  // a pair
      {R"({"t":"\uD83D\uDE00"})", R"({"t":"\uD83D\uDE00"})"},
      {R"({"t":"a\ud83db"})", R"({"t":"a\ufffdb"})"},           // high half alone
      {R"({"t":"\ude00"})", R"({"t":"\ufffd"})"},                // low half alone
      {R"({"t":"\ud83d\ud83d"})", R"({"t":"\ufffd\ufffd"})"},    // two high halves
      {R"({"t":"\ud83d\ud83d\ude00"})", R"({"t":"\ufffd\ud83d\ude00"})"},  // the second one pairs
      {R"({"t":"\ude00\ud83d"})", R"({"t":"\ufffd\ufffd"})"},    // halves in the wrong order
      {R"({"t":"\ud83d\u0041"})", R"({"t":"\ufffd\u0041"})"},
      {R"({"t":"\ud83d\n"})", R"({"t":"\ufffd\n"})"},
      {"\\ud83d", "\\ufffd"},                                     // at the very end
      {R"({"t":"\\ud83d"})", R"({"t":"\\ud83d"})"},              // an escaped backslash, then letters
      {R"({"t":"\\\ud83d"})", R"({"t":"\\\ufffd"})"},
      {R"({"t":"\uzzzz\ud8"})", R"({"t":"\uzzzz\ud8"})"},        // not four hex digits
      {R"({"t":"\u00e9\u20ac"})", R"({"t":"\u00e9\u20ac"})"},
      {"\\", "\\"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_lone_surrogates(std::string(c.in)), c.out) << c.in;
    EXPECT_EQ(has_lone_surrogates(c.in), c.in != c.out) << c.in;
  }
}

TEST(RepairLoneSurrogates, ReturnsTheSameBufferWhenNothingIsReplaced) {
  std::string text(200, 'x');
  text += R"(\ud83d\ude00)";
  const char* buffer = text.data();
  const std::string out = repair_lone_surrogates(std::move(text));
  EXPECT_EQ(out.data(), buffer);  // moved through, not copied
}

}  // namespace
}  // namespace kavri::contracts
