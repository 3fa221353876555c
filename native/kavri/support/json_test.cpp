/*
 * Pins down the exact text that the JSON support code writes and the input it accepts, mostly by
 * building a value, writing it out and comparing the result byte for byte. Text is produced in two
 * ways: to_json_text writes a finished Json value with its keys sorted, while JsonWriter emits
 * members in the order of the calls. The helpers for optional and three-state values are checked
 * for the difference between a member that is null and one that is missing. The tests share no
 * state, so they can run in any order.
 */
#include "kavri/support/json.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace kavri::support {
namespace {

TEST(Json, ObjectKeysAreOrderedByUnsignedBytes) {
  // 0xC3 (start of "ä") sorts after every ASCII byte; a signed char compare would put it first.
  const Json j = {{"\xc3\xa4", 1}, {"b", 2}, {"B", 3}, {"ab", 4}, {"a", 5}, {"\x7f", 6}};
  // By leading bytes the keys run 0x42, 0x61, 0x61 0x62, 0x62, 0x7F, 0xC3; "a" comes before "ab"
  // because a prefix sorts ahead of the longer key.
  EXPECT_EQ(to_json_text(j), "{\"B\":3,\"a\":5,\"ab\":4,\"b\":2,\"\x7f\":6,\"\xc3\xa4\":1}");
  // The plain string order already agrees; the explicit comparator states the contract.
  EXPECT_LT(std::string("z"), std::string("\xc3\xa4"));
  EXPECT_TRUE(ByteLess{}("z", "\xc3\xa4"));
  EXPECT_TRUE(ByteLess{}("ab", "abc"));
  // A key must not be less than itself; ordered containers rely on that to recognise equal keys.
  EXPECT_FALSE(ByteLess{}("abc", "abc"));
}

// Each byte that is not part of valid UTF-8 becomes its own U+FFFD (EF BF BD): the three bytes of
// the surrogate give three, the two of the cut-off sequence give two.
TEST(Json, StringEscaping) {
  // The control character input needs its explicit length, as a plain literal would end at the
  // leading NUL. "a\xff" is split from "b" because a hex escape would otherwise take the b as
  // another digit.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"a/b\x7f", "\"a/b\x7f\""},                   // slash and DEL stay
      {"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\""},  // non-ASCII stays
      {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},       // a byte that is not UTF-8
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // an encoded surrogate is not UTF-8
      {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},  // cut-off sequence
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(Json, ALongTextIsEscapedWholeAfterWhatTheBufferHeld) {
  // Terminal output: lines ending in CR LF, escapes at both ends of runs, text that needs more room than the
  // plain bytes would.
  std::string in;
  std::string escaped;
  for (int n = 0; n < 2000; ++n) {
    const std::string line = "[" + std::to_string(n) + "] \x1b[32mok\x1b[0m \xc3\xa4 \"q\"";
    in += line + "\r\n";
    // The expected text is built one char at a time. Within a line just the quote and ESC need
    // escaping, and the two bytes of "ä" pass through singly and unchanged.
    std::string quoted;
    for (const char c : line)
      quoted += c == '"' ? std::string("\\\"") : c == '\x1b' ? std::string("\\u001b") : std::string(1, c);
    escaped += quoted + "\\r\\n";
  }
  in += "\t";
  escaped += "\\t";
  std::string out = "{\"data\":";
  append_json_string(out, in);
  EXPECT_EQ(out, "{\"data\":\"" + escaped + "\"");
}

// Whole numbers keep a ".0" so that they still read as doubles. The exponent form starts at 1e16
// on the large side and appears at 1e-6 on the small side, while 0.00001 stays plain. JSON has no
// form for NaN or infinity, so both become null.
TEST(Json, DoublesAreShortestRoundTrip) {
  struct Case {
    double in;
    std::string_view out;
  } cases[] = {
      {5.0, "5.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_double(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
    // These were written as null, which holds no number to read back.
    if (!std::isfinite(c.in)) continue;
    double back = 0;
    std::from_chars(out.data(), out.data() + out.size(), back);
    // -0.0 and 0.0 compare equal here, so the sign of zero is covered by the text comparison
    // above.
    EXPECT_EQ(back, c.in) << out;
  }
}

TEST(Json, WriterKeepsCallOrderAndTheThreeOptionalKinds) {
  const std::optional<std::string> none, title = "Fix";
  JsonWriter w;
  w.begin_object();
  // The smallest int64 is spelled as a subtraction because 9223372036854775808 does not fit a
  // signed literal before the minus is applied.
  w.member("z", std::int64_t{-9223372036854775807LL - 1});
  w.member("a", std::uint64_t{18446744073709551615ULL});
  w.member_or_null("branch", none);
  w.member_or_null("title", title);
  // member_if leaves out an empty optional altogether, where member_or_null above writes
  // "branch":null. "left" is therefore missing from the expected text.
  w.member_if("left", none);
  w.member_if("kept", title);
  // The three states give three results: absent writes nothing, null writes "cleared":null, and a
  // value writes "set":3.
  w.member("absent", Tristate<int>::absent());
  w.member("cleared", Tristate<int>::null());
  w.member("set", Tristate<int>(3));
  w.key("list").begin_array().value(1).value(true).null().begin_object().end_object().end_array();
  // The order of calls holds for the writer's own members; inside a Json value the keys are
  // sorted, so "a" comes out before "b".
  w.member("nested", Json{{"b", 1.5}, {"a", "x"}});
  w.member("empty", Json::array());
  w.end_object();
  EXPECT_EQ(std::move(w).take(),
            R"({"z":-9223372036854775808,"a":18446744073709551615,"branch":null,"title":"Fix","kept":"Fix",)"
            R"("cleared":null,"set":3,"list":[1,true,null,{}],"nested":{"a":"x","b":1.5},"empty":[]})");
}

TEST(Json, InMemoryOptionalHelpersAndMemberStates) {
  Json j = Json::object();
  set_or_null(j, "a", std::optional<int>());
  set_if(j, "b", std::optional<int>());
  set_if(j, "c", std::optional<int>(2));
  set_tristate(j, "d", Tristate<int>::absent());
  set_tristate(j, "e", Tristate<int>::null());
  set_tristate(j, "f", Tristate<int>(7));
  EXPECT_EQ(to_json_text(j), R"({"a":null,"c":2,"e":null,"f":7})");
  EXPECT_EQ(member_state(j, "a"), MemberState::null);
  EXPECT_EQ(member_state(j, "b"), MemberState::absent);
  EXPECT_EQ(member_state(j, "c"), MemberState::present);
  // Asking a value that is not an object for a member gives absent, not an error.
  EXPECT_EQ(member_state(Json::array(), "c"), MemberState::absent);
  // find_member treats a null member like a missing one. Code that has to tell them apart uses
  // member_state, which reports null for "a" and absent for "b".
  EXPECT_EQ(find_member(j, "a"), nullptr);
  ASSERT_NE(find_member(j, "f"), nullptr);
  EXPECT_EQ(*find_member(j, "f"), 7);
}

TEST(Json, TristateAppliesAsAnUpdate) {
  const std::optional<int> current = 1;
  // Starting from 1, absent keeps the 1, null clears it and a value of 5 replaces it.
  EXPECT_EQ(Tristate<int>::absent().applied(current), 1);
  EXPECT_EQ(Tristate<int>::null().applied(current), std::nullopt);
  EXPECT_EQ(Tristate<int>(5).applied(current), 5);
  // An empty optional maps to null and not to absent, so applying it clears the current value.
  EXPECT_EQ(Tristate<int>::from_optional(std::nullopt), Tristate<int>::null());
}

TEST(Json, ParseIsStrictAndRoundTripsNumbers) {
  // 18446744073709551615 is the largest uint64 and must not pass through a double, which would
  // round it. 2.50 loses its trailing zero, -0.0 keeps its sign, and the escaped surrogate pair
  // becomes a single four-byte UTF-8 character.
  auto j = parse_json(R"({"b":[1,-2,18446744073709551615,2.50,-0.0],"a":"\u00e4\ud83d\ude00"})");
  ASSERT_TRUE(j);
  EXPECT_EQ(to_json_text(*j), "{\"a\":\"\xc3\xa4\xf0\x9f\x98\x80\",\"b\":[1,-2,18446744073709551615,2.5,-0.0]}");
  // A number beyond a double's range is refused like any other text that does not parse, not thrown.
  for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "// c\n1", "\"\\ud800\"", "1e99999", "[-1e400]"}) {
    EXPECT_FALSE(parse_json(bad)) << bad;
  }
}

// Comparisons of Json values print both sides as their text in failure messages, nested values included.
TEST(Json, FailureMessagesPrintTheText) {
  const Json value = Json::parse(R"({"b":[1,"x",{"c":null}],"a":true})");
  EXPECT_EQ(::testing::PrintToString(value), R"({"a":true,"b":[1,"x",{"c":null}]})");
  EXPECT_EQ(::testing::PrintToString(value["b"]), R"([1,"x",{"c":null}])");
  // The outer "{ ..., ... }" is GoogleTest's own container format; the elements inside it use the
  // Json text.
  EXPECT_EQ(::testing::PrintToString(std::vector<Json>{value["a"], Json("s")}), R"({ true, "s" })");
}

TEST(Json, WritesContainersOfEveryShape) {
  // A braced list of key and value pairs makes an object, so {{"y", nullptr}} is {"y":null}, while
  // the list starting with 1 becomes an array.
  Json v = {{"e", Json::object()}, {"a", Json::array()}, {"n", {{"x", {1, {{"y", nullptr}}, Json::array()}}}}};
  EXPECT_EQ(to_json_text(v), R"({"a":[],"e":{},"n":{"x":[1,{"y":null},[]]}})");
  JsonWriter w;
  w.begin_array().value(Json::array()).value(v["n"]).end_array();
  EXPECT_EQ(std::move(w).take(), R"([[],{"x":[1,{"y":null},[]]}])");
}

TEST(Json, WritesAValueNestedFarDeeperThanTheCallStackAllows) {
  // 200,000 levels of alternating arrays and objects: a recursive writer overflows the stack here.
  constexpr int kDepth = 200'000;
  Json v = 7;
  // Builds from the inside out: i = 0 wraps the 7 in an array, and the last step, i = 199,999, is
  // odd and makes the outermost value an object. Moving the inner value avoids copying the whole
  // nest at each level.
  for (int i = 0; i < kDepth; ++i) {
    Json outer = i % 2 == 0 ? Json::array() : Json::object();
    if (i % 2 == 0) outer.push_back(std::move(v));
    else outer["k"] = std::move(v);
    v = std::move(outer);
  }
  const std::string text = to_json_text(v);
  std::string expected;
  // Opening brackets run from the outermost level down to 0 and the closing ones back up, matching
  // the parity used while building.
  for (int i = kDepth - 1; i >= 0; --i) expected += i % 2 == 0 ? "[" : "{\"k\":";
  expected += '7';
  for (int i = 0; i < kDepth; ++i) expected += i % 2 == 0 ? ']' : '}';
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace kavri::support
