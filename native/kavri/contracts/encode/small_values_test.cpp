/*
 * Checks the exact JSON text of the small value encoders through one table of cases. Each row
 * encodes its value while the table is built, and the loop then compares the text form with the
 * expected string.
 */
#include <gtest/gtest.h>

#include "kavri/contracts/encode/values.hpp"

namespace kavri::contracts {
namespace {

std::string text(const support::Json& value) { return support::to_json_text(value); }

TEST(SmallValueEncoders, WriteTheirValuesAsGiven) {
  struct Case {
    const char* name;
    support::Json value;
    const char* expected;
  };
  // A default DiffStat is present but has no counts, so it gives {} where nullopt gives null. A
  // removed count of 0 is present and stays in the output.
  std::vector<Case> cases = {
      {"no diff stat", encode_diff_stat_value(std::nullopt), "null"},
      {"a diff stat with only some counts", encode_diff_stat_value(DiffStat{.lines = std::nullopt, .added = 3, .removed = 0}),
       R"({"added":3,"removed":0})"},
      {"an empty diff stat", encode_diff_stat_value(DiffStat{}), "{}"},
      {"a record list in byte order", encode_record_list_value({"b", "B", "a", "\xc3\xa9"}), "[\"B\",\"a\",\"b\",\"\xc3\xa9\"]"},
      {"a string list keeps its order", encode_str_list_value({"z", "a", "z"}), R"(["z","a","z"])"},
      {"an absent optional string", encode_optional_string_value(std::nullopt), "null"},
      {"an optional string", encode_optional_str_value("\x01 x"), R"("\u0001 x")"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure, since the rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(c.value), c.expected);
  }
}

}  // namespace
}  // namespace kavri::contracts
