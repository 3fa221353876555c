/*
 * Pins down how method parameters are read from JSON: the tests parse small literal texts and
 * compare the value, the default or the exact error that comes back. Required readers answer bad
 * input with an `invalid_params` error, while optional ones give an empty result, a null pointer
 * or the caller's default. Later tests cover decode errors, tagged options, command ids and the
 * check of the listening address. The tests share no state, so they can run in any order.
 */
#include "kavri/server/methods/params.hpp"

#include <gtest/gtest.h>

namespace kavri::server::methods {
namespace {

// The result is dereferenced unchecked, so `text` must be valid JSON; a bare `null` or `true` is
// valid too.
support::Json parse_params(std::string_view text) { return *support::parse_json(text); }

TEST(Params, RequiredStringsAreNotBlankAndKeepTheirBlanks) {
  EXPECT_EQ(*require_str_param(parse_params(R"({"cwd":" /x "})"), "cwd"), " /x ");
  // Blank, empty, wrongly typed, null and absent values all end in one and the same error. The
  // array and the string hold the word "cwd" without being objects, so they have no such member.
  for (const char* params : {R"({"cwd":"  "})", R"({"cwd":""})", R"({"cwd":5})", R"({"cwd":null})", "{}",
                             R"(["cwd"])", R"("cwd")", "null"}) {
    auto missing = require_str_param(parse_params(params), "cwd");
    ASSERT_FALSE(missing) << params;
    EXPECT_EQ(missing.error(), (RpcError{RpcErrorCode::invalid_params, "cwd is required", std::nullopt}));
  }
  EXPECT_EQ(require_thread_id(parse_params(R"({"threadId":"t1"})"))->str(), "t1");
  // U+00A0 is a no-break space outside ASCII, so the blank check has to know Unicode white space.
  EXPECT_EQ(require_thread_id(parse_params(R"({"threadId":"\u00a0"})")).error().message, "threadId is required");
}

TEST(Params, RequiredAndOptionalBooleansDifferOnlyInTheirFailure) {
  EXPECT_EQ(require_bool_enabled(parse_params(R"({"enabled":false})")), false);
  EXPECT_EQ(require_bool_enabled(parse_params(R"({"enabled":true})")), true);
  // Nothing is converted: the string "true" and the number 1 are refused, and so is a bare `true`
  // that is not inside an object.
  for (const char* params : {R"({"enabled":"true"})", R"({"enabled":1})", "{}", "true"}) {
    EXPECT_EQ(require_bool_enabled(parse_params(params)).error().message, "enabled must be a boolean") << params;
    EXPECT_FALSE(optional_bool_param(parse_params(params), "enabled")) << params;
  }
  EXPECT_TRUE(optional_bool_param(parse_params(R"({"enabled":true})"), "enabled"));
}

TEST(Params, OptionalRulesTakeTheirDefaults) {
  struct Case {
    const char* params;
    std::uint64_t count;
  };
  // Only a non-negative integer is a count. 0 is kept and not taken for absent, while 7.0 falls
  // back to 30 because it parses as a floating-point number. The last row is 2^64 - 1, which would
  // be lost on the way through a signed or a double value.
  const Case counts[] = {{R"({"n":0})", 0},       {R"({"n":7})", 7},      {R"({"n":-1})", 30},
                         {R"({"n":2.5})", 30},    {R"({"n":7.0})", 30},   {R"({"n":"10"})", 30},
                         {R"({"n":null})", 30},   {"{}", 30},             {"[7]", 30},
                         {R"({"n":18446744073709551615})", 18446744073709551615ull}};
  for (const auto& c : counts) EXPECT_EQ(optional_count_param(parse_params(c.params), "n", 30), c.count) << c.params;

  EXPECT_EQ(optional_str_param(parse_params(R"({"s":" a "})"), "s"), " a ");
  EXPECT_EQ(optional_str_param(parse_params(R"({"s":5})"), "s"), std::nullopt);
  EXPECT_EQ(optional_trimmed_str_param(parse_params(R"({"s":" a "})"), "s"), "a");
  // Text that trims to nothing counts as absent, whereas the untrimmed reader above keeps its
  // blanks.
  EXPECT_EQ(optional_trimmed_str_param(parse_params(R"({"s":"   "})"), "s"), std::nullopt);
  EXPECT_NE(optional_object_param(parse_params(R"({"o":{}})"), "o"), nullptr);
  EXPECT_EQ(optional_object_param(parse_params(R"({"o":[]})"), "o"), nullptr);
}

TEST(Params, DecodeFailuresCarryTheReaderTextAndPosition) {
  contracts::Decoded<int> bare = contracts::decode_fail("missing field `query`");
  EXPECT_EQ(decode_params_result(std::move(bare)).error(),
            (RpcError{RpcErrorCode::invalid_params, "missing field `query`", std::nullopt}));
  contracts::DecodeError positioned("expected value");
  positioned.at(1, 5);
  contracts::Decoded<int> with_position = std::unexpected(positioned);
  EXPECT_EQ(decode_large_params_result(std::move(with_position)).error().message, "expected value at line 1 column 5");
}

TEST(Params, TaggedOptionsAndCommandIds) {
  EXPECT_EQ(support::to_json_text(option_none_json()), R"({"_tag":"None"})");
  // A JSON null inside "Some" is still a value, so it stays distinct from "None".
  EXPECT_EQ(support::to_json_text(option_some_json(nullptr)), R"({"_tag":"Some","value":null})");
  EXPECT_EQ(new_command_id(" c1 ")->str(), " c1 ");
  EXPECT_EQ(new_command_id(" \t").error(), "CommandId");
  EXPECT_EQ(to_owned_opt(std::string_view("x")), std::optional<std::string>("x"));
  EXPECT_EQ(to_owned_opt(std::nullopt), std::nullopt);
}

TEST(Params, OnlyALoopbackListenerCountsAsTheLocalDesktopServer) {
  struct Case {
    const char* host;
    bool local;
  };
  const Case cases[] = {{"127.0.0.1", true}, {"127.8.9.1", true}, {"::1", true},      {"[::1]", true},
                        {"0.0.0.0", false},  {"10.0.0.2", false}, {"::", false},      {"::2", false},
                        {"localhost", false}, {"", false},        {"::ffff:127.0.0.1", false}};
  for (const auto& c : cases) {
    auto port = require_local_desktop_server(ListenAddr{c.host, 4100});
    EXPECT_EQ(port.has_value(), c.local) << c.host;
    if (port) EXPECT_EQ(*port, 4100);
    else
      EXPECT_EQ(port.error().message,
                "the Vorn sign-in needs the local desktop server; link a remote environment from the desktop app");
  }
  EXPECT_FALSE(require_local_desktop_server(std::nullopt));
}

}  // namespace
}  // namespace kavri::server::methods
