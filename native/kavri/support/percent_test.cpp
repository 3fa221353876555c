/*
 * Runs percent_decode over a table of inputs and compares each result.
 */
#include "kavri/support/percent.hpp"

#include <gtest/gtest.h>

namespace {

using kavri::support::percent_decode;
using kavri::support::PlusSign;

TEST(PercentDecode, EscapesPlusSignsAndMalformedEscapes) {
  struct Case {
    const char* in;
    PlusSign plus;
    const char* out;
  } cases[] = {
      {"a%20b", PlusSign::literal, "a b"},  {"a+b", PlusSign::literal, "a+b"}, {"a+b", PlusSign::space, "a b"},
      {"%41%4a%4A", PlusSign::space, "AJJ"}, {"100%", PlusSign::space, "100%"}, {"%4", PlusSign::space, "%4"},
      {"%zz", PlusSign::space, "%zz"},      {"%2B", PlusSign::space, "+"},     {"", PlusSign::space, ""},
  };
  // The input is printed on a mismatch, since the loop runs every case in one test; "%4" covers an
  // escape cut short at the end.
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

}  // namespace
