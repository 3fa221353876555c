#include "kavri/contracts/json/reader.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kavri/contracts/json/content.hpp"

namespace kavri::contracts {
namespace {

struct ErrorCase {
  const char* text;
  const char* message;
};

// Malformed texts give the reader's own message with the position it reached.
TEST(JsonReader, SyntaxErrorsNameTheFaultAndItsPosition) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"a", "EOF while parsing a string at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"x", "expected value at line 1 column 1"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) {
    auto v = parse_content(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().message(), c.message) << c.text;
  }
}

TEST(JsonReader, NestingBudgetIs128Levels) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_content(nested(127)));
  auto deep = parse_content(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 128");
  // skipping a value spends the same budget
  const std::string text = "{\"x\":" + nested(200) + "}";
  JsonReader r(text);
  ASSERT_TRUE(r.begin_object());
  ASSERT_TRUE(r.next_key());
  auto st = r.skip_value();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "recursion limit exceeded at line 1 column 132");
  // a value cut from a larger text spends the budget of the containers it stood in
  for (const auto& [depth, fits] : {std::pair{126, true}, std::pair{127, false}}) {
    const std::string inner = nested(depth);
    JsonReader cut(inner, JsonReader::Skips::Checked, 1);
    EXPECT_EQ(cut.skip_value().has_value(), fits) << depth;
  }
}

TEST(JsonReader, ALimitOnValuesCountsEveryValueReadIntoMemoryOnce) {
  struct Case {
    std::string_view text;
    std::size_t limit;
    std::string_view fault;  // empty: read whole
  };
  const Case cases[] = {
      {R"({"a":[1,{}],"b":"x"})", 5, ""},
      {R"({"a":[1,{}],"b":"x"})", 4, "more than 4 values at line 1 column 17"},
      {"[{},{},{}]", 3, "more than 3 values at line 1 column 8"},
      {"7", 1, ""},
      {"7", 0, "more than 0 values at line 1 column 1"},
  };
  for (const Case& c : cases) {
    JsonReader r(c.text);
    r.limit_values(c.limit);
    auto read = r.read_content();
    EXPECT_EQ(read ? std::string() : read.error().message(), c.fault) << c.text;
  }
  // Values stepped over cost nothing, and the limit covers all reads of the reader together.
  JsonReader r(R"({"skipped":[1,2,3,4],"kept":[1,2],"more":[3]})");
  r.limit_values(3);
  ASSERT_TRUE(r.begin_object());
  ASSERT_TRUE(r.next_key());
  ASSERT_TRUE(r.skip_value());
  ASSERT_TRUE(r.next_key());
  EXPECT_TRUE(r.read_content());
  ASSERT_TRUE(r.next_key());
  EXPECT_FALSE(r.read_content());
}

// Long strings are searched many bytes at a time for the next byte that needs a closer look (two-byte
// sequences are taken in the search, whole within its 16 bytes); wherever that byte stands, the string
// reads (or fails, at that byte) as it would read byte by byte. A text known to be valid UTF-8 reads the
// same without its sequences looked at.
TEST(JsonReader, FindsTheByteThatNeedsALookWhereverItStandsInALongString) {
  struct Special {
    std::string written;
    std::string read;     // the unescaped text, or empty for a fault
    const char* message;  // the fault's message, before its position
    bool utf8 = true;     // whether the text is valid UTF-8
    std::size_t at = 0;   // where in `written` the fault stands
  };
  const std::string accents = "\xc3\xa9t\xc3\xa9 na\xc3\xafve \xc2\x80\xdf\xbf \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  std::string line_breaks;  // escapes in a row, across the search's 16-byte blocks
  for (int i = 0; i < 20; ++i) line_breaks += R"(\n)";
  const Special specials[] = {
      {"", "", nullptr},
      {line_breaks, std::string(20, '\n'), nullptr},
      {R"(\\\")", R"(\")", nullptr},  // an escaped backslash, then an escaped quote
      {R"(\u00e9\n\\)", "\xc3\xa9\n\\", nullptr},
      {R"(\x)", "", "invalid escape", true, 1},
      {"\\n", "\n", nullptr},
      {"\\u00e9", "\xc3\xa9", nullptr},
      {"\xc3\xa9", "\xc3\xa9", nullptr},
      {accents, accents, nullptr},
      {accents + "\\n" + accents, accents + "\n" + accents, nullptr},
      {"\xe2\x82\xac", "\xe2\x82\xac", nullptr},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", nullptr},
      {"\x7f\xc3\xa9\\\"", "\x7f\xc3\xa9\"", nullptr},
      {"\t", "", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\xff", "", "invalid unicode code point", false},
      {"\xc3(", "", "invalid unicode code point", false},
      {"\xc3\xa9\xa9", "", "invalid unicode code point", false, 2},  // a continuation with no lead
      {"\xc3\xc3\xa9", "", "invalid unicode code point", false},     // a lead with no continuation
      {"\xc0\x80", "", "invalid unicode code point", false},          // too long a form
      {"\xc1\xbf", "", "invalid unicode code point", false},
      {"\xed\xa0\x80", "", "invalid unicode code point", false},      // a surrogate
      {accents + "\xc3", "", "invalid unicode code point", false, accents.size()},  // not continued
  };
  for (bool assumed : {false, true})
    for (const Special& special : specials)
      for (std::size_t lead = 0; lead <= 40; ++lead) {
        if (assumed && !special.utf8) continue;
        const std::string plain(lead, 'a'), tail(lead % 7 + 3, 'b');
        const std::string text = "\"" + plain + special.written + tail + "\"";
        const std::string where = special.written + " after " + std::to_string(lead) + (assumed ? " (UTF-8)" : "");
        JsonReader reading(text), skipping(text);
        if (assumed) {
          reading.assume_valid_utf8();
          skipping.assume_valid_utf8();
        }
        auto read = reading.read_string();
        auto skipped = skipping.skip_value();
        if (!special.message) {
          ASSERT_TRUE(read) << where;
          EXPECT_EQ(*read, plain + special.read + tail) << where;
          EXPECT_TRUE(skipped) << where;
          EXPECT_EQ(skipping.offset(), text.size()) << where;
          continue;
        }
        const std::string message =
            std::string(special.message) + " at line 1 column " + std::to_string(lead + special.at + 2);
        ASSERT_FALSE(read) << where;
        EXPECT_EQ(read.error().message(), message) << where;
        ASSERT_FALSE(skipped) << where;
        EXPECT_EQ(skipped.error().message(), message) << where;
      }
}

TEST(JsonReader, ReadsUnsignedIntegersExactly) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
    std::uint64_t value;
  };
  const Case cases[] = {
      {"0", nullptr, 0},
      {" 18446744073709551615", nullptr, UINT64_MAX},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20", 0},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2", 0},
      {"2.0", "invalid type: floating point `2.0`, expected u64 at line 1 column 3", 0},
      {"1e3", "invalid type: floating point `1000.0`, expected u64 at line 1 column 3", 0},
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2", 0},
      {"\"3\"", "invalid type: string \"3\", expected u64 at line 1 column 3", 0},
      {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4", 0},
      {"null", "invalid type: null, expected u64 at line 1 column 4", 0},
      {"{}", "invalid type: map, expected u64 at line 1 column 0", 0},
  };
  for (const auto& c : cases) {
    JsonReader r(c.text);
    auto n = r.read_u64();
    if (c.error) {
      ASSERT_FALSE(n) << c.text;
      EXPECT_EQ(n.error().message(), c.error);
    } else {
      ASSERT_TRUE(n) << c.text << ": " << n.error().message();
      EXPECT_EQ(*n, c.value);
    }
  }
}

TEST(JsonReader, FormatsFloatsInShortestRoundTripForm) {
  const std::pair<double, const char*> cases[] = {
      {5.0, "5.0"},         {-0.0, "-0.0"},       {0.1, "0.1"},       {1e300, "1e300"},
      {1e16, "1e16"},       {1e15, "1000000000000000.0"}, {1.5e-7, "1.5e-7"}, {0.0001, "0.0001"},
      {123.456, "123.456"}, {1.8446744073709552e19, "1.8446744073709552e19"},  {-2.5e-5, "-0.000025"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_float(value), text);
}

TEST(JsonReader, PullsKeysWithoutCopyingAndSkipsUnreadValues) {
  JsonReader r(R"( {"a\u0062":[1,{"x":null}], "c" : "d", "e": 5} )");
  ASSERT_TRUE(r.begin_object());
  auto k1 = r.next_key();
  ASSERT_TRUE(k1 && *k1);
  EXPECT_EQ(**k1, "ab");  // escapes resolved
  auto k2 = r.next_key();  // the array under "ab" was never read: it is skipped
  ASSERT_TRUE(k2 && *k2);
  EXPECT_EQ(**k2, "c");
  const auto text = r.text();
  EXPECT_GE((**k2).data(), text.data());  // a key without escapes points into the text
  EXPECT_EQ(r.read_string().value(), "d");
  auto k3 = r.next_key();
  ASSERT_TRUE(k3 && *k3);
  EXPECT_EQ(r.peek().value(), JsonKind::Number);
  ASSERT_TRUE(r.skip_value());
  auto end = r.next_key();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_TRUE(r.finish());
}

TEST(JsonReader, ReadsContentWithLastDuplicateAndNumberKinds) {
  auto v = parse_content(R"({"b":1,"a":-2,"a":3.5,"z":[-0,18446744073709551616]})");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->size(), 3u);
  EXPECT_EQ((*v)["a"].get<double>(), 3.5);
  EXPECT_TRUE((*v)["b"].is_number_unsigned());
  EXPECT_TRUE((*v)["z"][0].is_number_float());
  EXPECT_TRUE(std::signbit((*v)["z"][0].get<double>()));
  EXPECT_TRUE((*v)["z"][1].is_number_float());
  auto neg = parse_content("-5");
  ASSERT_TRUE(neg);
  EXPECT_TRUE(neg->is_number_integer() && !neg->is_number_unsigned());
}

}  // namespace
}  // namespace kavri::contracts
