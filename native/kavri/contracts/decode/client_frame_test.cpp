/*
 * Table tests of decode_client_frame_json: one table of texts with the exact frame they must give,
 * one of texts with a part of the error they must cause. Both cover the object and array forms and
 * sit on either side of the same limits, the largest id and the deepest nesting.
 */
#include "kavri/contracts/decode/client_frame.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kavri/contracts/json/content.hpp"

namespace kavri::contracts {
namespace {

// Gives an empty array inside levels - 1 others: brackets(2) is [[]].
std::string brackets(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}
// `levels` nested arrays as params; the frame's own object is one more level.
std::string nested(int levels) { return R"({"t":"call","id":1,"method":"m","params":)" + brackets(levels) + "}"; }

// Params are parsed from their own text, so frames are compared by JSON value and not by spelling;
// malformed params would throw here instead of yielding a wrong expectation.
ClientCallFrame call(std::uint64_t id, std::string method, std::string_view params) {
  return ClientCallFrame{id, std::move(method), parse_content(params).value()};
}

TEST(ClientFrame, DecodesTheThreeFramesInBothForms) {
  struct Case {
    std::string text;
    ClientFrame expected;
  };
  // Among the edges: a ping whose `id` is repeated and not a number, a call with its tag last and
  // the largest 64-bit id, and 126 nested arrays, which with the frame's object make exactly the
  // 127 levels allowed.
  const Case cases[] = {
      {R"({"t":"ping"})", ClientPingFrame{}},
      {R"({"t":"ping","id":"x","id":1,"extra":[1,2]})", ClientPingFrame{}},
      {" \n{\"t\":\"ping\"} \t\r\n", ClientPingFrame{}},
      {R"(["ping"])", ClientPingFrame{}},
      {R"({"t":"cancel","id":7,"method":"ignored"})", ClientCancelFrame{7}},
      {R"(["cancel",9])", ClientCancelFrame{9}},
      {R"({"t":"call","id":0,"method":"server.probe","params":null})", call(0, "server.probe", "null")},
      {R"({"params":{"b":1,"a":[true]},"method":"x","id":18446744073709551615,"t":"call"})",
       call(18446744073709551615ULL, "x", R"({"a":[true],"b":1})")},
      {R"(["call",3,"m",{"k":"v"}])", call(3, "m", R"({"k":"v"})")},
      {R"({"t":"call","id":1,"method":"m","params":1,"other":{"deep":[1]},"other":2})", call(1, "m", "1")},
      {nested(126), call(1, "m", brackets(126))},
  };
  for (const auto& c : cases) {
    auto frame = decode_client_frame_json(c.text);
    // Must stop the test on failure, since the next line reads the frame.
    ASSERT_TRUE(frame.has_value()) << c.text << ": " << frame.error().message();
    EXPECT_EQ(*frame, c.expected) << c.text;
  }
}

TEST(ClientFrame, RefusesWhatIsNotExactlyOneFrame) {
  struct Case {
    std::string text;
    std::string error;  // a part of the message
  };
  // The counterparts of the accepted edges: an id one above the largest, 1.0 refused although its
  // value is whole, and 127 arrays, which with the frame make 128 levels. Names are matched
  // exactly, so "Call" is an unknown variant.
  const Case cases[] = {
      {R"({"t":"call","id":1,"method":"m"})", "missing field `params`"},
      {R"({"t":"call","method":"m"})", "missing field `id`"},
      {R"({"t":"call","id":1,"params":1})", "missing field `method`"},
      {R"({"t":"call","id":-1,"method":"m","params":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"t":"call","id":1.5,"method":"m","params":1})", "invalid type: floating point `1.5`"},
      {R"({"t":"call","id":1.0,"method":"m","params":1})", "invalid type: floating point `1.0`"},
      {R"({"t":"call","id":1e2,"method":"m","params":1})", "invalid type"},
      {R"({"t":"call","id":"1","method":"m","params":1})", "invalid type: string \"1\", expected u64"},
      {R"({"t":"call","id":18446744073709551616,"method":"m","params":1})", "invalid type"},
      {R"({"t":"call","id":1,"method":2,"params":1})", "invalid type: integer `2`, expected a string"},
      {R"({"t":"call","id":1,"id":2,"method":"m","params":1})", "duplicate field `id`"},
      {R"({"t":"ping","t":"ping"})", "duplicate field `t`"},
      {R"({"t":"Call","id":1,"method":"m","params":1})", "unknown variant `Call`, expected one of `call`, `cancel`, `ping`"},
      {R"({"t":1})", "invalid type: integer `1`"},
      {R"({"id":1})", "missing field `t`"},
      {R"({"t":"ping"}x)", "trailing characters"},
      {R"({"t":"ping"} {})", "trailing characters"},
      {R"(["ping",1])", "invalid length"},
      {R"(["cancel"])", "invalid length"},
      {R"(["call",1,"m",null,2])", "invalid length"},
      {R"([])", "invalid length 0"},
      {R"("ping")", "expected internally tagged enum ClientFrame"},
      {R"(null)", "expected internally tagged enum ClientFrame"},
      {"", "EOF while parsing a value"},
      {R"({"t":"ping")", "EOF"},
      {nested(127), "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto frame = decode_client_frame_json(c.text);
    ASSERT_FALSE(frame.has_value()) << c.text;
    // Only a part of the message is matched, so the position the reader adds is not pinned here.
    EXPECT_NE(frame.error().message().find(c.error), std::string::npos)
        << c.text << " gave: " << frame.error().message();
  }
}

}  // namespace
}  // namespace kavri::contracts
