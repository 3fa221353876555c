/*
 * Pins the exact text and messages of the state file helpers: the pretty and compact JSON writers,
 * the search input and optional object decoders, and the two sort orders. Inputs given as JSON go
 * through `parse` into a buffered value first, except the text handed straight to
 * `pretty_json_text`. Expected strings are compared whole, so a change in spacing, member order or
 * error wording fails here.
 */
#include "kavri/contracts/decode/state_files.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/json/content.hpp"

namespace kavri::contracts {
namespace {

Content parse(std::string_view text) { return parse_content(text).value(); }

TEST(StateFiles, WritesThePrettyLayoutWithTwoSpaces) {
  // The members are written out of order and come out sorted by key; empty containers close on
  // their own line, and é stays unescaped.
  const auto v = parse(R"({"token":"a/é\"","note":null,"scopes":["x"],"empty":[],"nested":{},"n":3})");
  EXPECT_EQ(to_pretty_json(v),
            "{\n"
            "  \"empty\": [],\n"
            "  \"n\": 3,\n"
            "  \"nested\": {},\n"
            "  \"note\": null,\n"
            "  \"scopes\": [\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"token\": \"a/é\\\"\"\n"
            "}");
  EXPECT_EQ(to_pretty_json(parse("{}")), "{}");
}

// Unlike `to_pretty_json`, this works on the text as given: `token` stays ahead of `label`, where
// sorting would swap them.
TEST(StateFiles, LaysOutARecordsCompactTextInItsFieldOrder) {
  // Seven lines for a string, a null and a one-element list; brackets and escapes inside strings stay text.
  EXPECT_EQ(pretty_json_text(R"({"token":"t{1}\",[x]","label":null,"scopes":["a:b"]})"),
            "{\n"
            "  \"token\": \"t{1}\\\",[x]\",\n"
            "  \"label\": null,\n"
            "  \"scopes\": [\n"
            "    \"a:b\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(pretty_json_text(R"({"b":{"z":[],"y":{}},"a":[{"k":1},{"k":2}]})"),
            "{\n  \"b\": {\n    \"z\": [],\n    \"y\": {}\n  },\n  \"a\": [\n    {\n      \"k\": 1\n    },\n"
            "    {\n      \"k\": 2\n    }\n  ]\n}");
}

TEST(StateFiles, EncodesSmallValuesWithMembersInKeyOrder) {
  EXPECT_EQ(support::to_json_text(encode_dispatch_result_value(42)), R"({"sequence":42})");
  // An absent third field leaves `kind` out altogether instead of writing null.
  EXPECT_EQ(support::to_json_text(encode_agent_transcript_entries_value(
                {{"assistant", "Done", std::nullopt}, {"tool", "ls", std::string("command")}})),
            R"([{"role":"assistant","text":"Done"},{"kind":"command","role":"tool","text":"ls"}])");
  EXPECT_EQ(support::to_json_text(encode_operation_failure_value({"createWorktree", "git worktree add", "/r", "x"})),
            R"({"command":"git worktree add","cwd":"/r","detail":"x","operation":"createWorktree"})");
  EXPECT_EQ(support::to_json_text(encode_runtime_mode_value(RuntimeMode::AutoAcceptEdits)), R"("auto-accept-edits")");
}

TEST(StateFiles, DecodesTheSearchInput) {
  struct Case {
    const char* params;
    const char* error;  // nullptr: decodes to `want`
    SearchInput want;
  };
  // The input may be an object or an array in the order query, limit: `["fix bug",3]` sets the
  // limit to 3 and `["q"]` leaves it unset. Unknown members such as `other` are skipped. The two
  // length messages differ: too few elements names the struct, too many gives only the count.
  const Case cases[] = {
      {R"({"query":"a","limit":null})", nullptr, {"a", std::nullopt}},
      {R"({"query":"a","other":[1]})", nullptr, {"a", std::nullopt}},
      {R"(["fix bug",3])", nullptr, {"fix bug", 3}},
      {R"(["q"])", nullptr, {"q", std::nullopt}},
      {R"({"limit":5})", "missing field `query`", {}},
      {R"({"query":"a","limit":-1})", "invalid value: integer `-1`, expected u64", {}},
      {R"({"query":"a","limit":2.5})", "invalid type: floating point `2.5`, expected u64", {}},
      {R"([])", "invalid length 0, expected struct SearchInput with 2 elements", {}},
      {R"(["a",1,2])", "invalid length 3, expected 2 elements in sequence", {}},
      {R"("a")", "invalid type: string \"a\", expected struct SearchInput", {}},
  };
  for (const auto& c : cases) {
    auto got = decode_search_input_content(parse(c.params));
    if (c.error) {
      // ASSERT leaves the test on a mismatch, so error() is not asked of a result that holds a
      // value.
      ASSERT_FALSE(got) << c.params;
      EXPECT_EQ(got.error().message(), c.error);
    } else {
      ASSERT_TRUE(got) << c.params << ": " << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(StateFiles, OptionalObjectParameter) {
  // value() is the optional itself, so this checks that null decodes to none, not that decoding
  // fails.
  EXPECT_FALSE(decode_optional_object_content(parse("null")).value());
  EXPECT_EQ(decode_optional_object_content(parse(R"({"b":1,"a":2})")).value()->begin()->first, "a");
  EXPECT_EQ(decode_optional_object_content(parse("[1]")).error().message(), "invalid type: sequence, expected a map");
}

TEST(StateFiles, OrdersIntegrationThreadsNewestFirstThenById) {
  // The first field decides, larger first, with nullopt after the numbers: `unparsed` is last in
  // spite of its 5. Among the three with 10, a second field of 3 beats 1, and the tie at 1 falls
  // to the id.
  std::vector<IntegrationThreadKey> threads = {
      {std::nullopt, 5, "unparsed"}, {10, 1, "b"}, {10, 1, "a"}, {20, 0, "newest"}, {10, 3, "created-later"},
  };
  // The order function gives a three-way result; `< 0` makes it the strict comparison std::sort
  // requires, where `<= 0` would break on equal keys.
  std::sort(threads.begin(), threads.end(), [](const auto& x, const auto& y) { return integration_thread_order(x, y) < 0; });
  std::vector<std::string_view> ids;
  for (const auto& t : threads) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"newest", "created-later", "a", "b", "unparsed"}));
}

TEST(StateFiles, OrdersProcessesByWalkThenId) {
  std::vector<std::uint32_t> pids = {30, 10, 20, 40};
  // 10 and 40 tie at 0 and go by id, then come 30 with 1 and 20 with 2.
  sort_processes_by_walk(pids, {{30, 1}, {20, 2}});
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{10, 40, 30, 20}));  // no ordinal counts as 0
  sort_processes_by_walk(pids, {});
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{10, 20, 30, 40}));
}

}  // namespace
}  // namespace kavri::contracts
