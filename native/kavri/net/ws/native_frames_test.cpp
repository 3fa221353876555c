// The intake of a native text message: a frame, silence, or the answer to a call that cannot be read.
#include "kavri/net/ws/native_frames.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavri::net {
namespace {

// nested(2) is "[[]]": valid JSON of any chosen depth, so depth alone can make it unreadable.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every text here must come back as an UnreadableFrame. An id is expected only when the text is
// not readable JSON and both `t` ("call") and an unsigned `id` stand before the fault, in either
// order.
TEST(NativeFrameIntake, ACallTheReaderCannotReadThroughIsAnsweredForItsIdAndOtherTextIsNot) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> answered;
  };
  const Case cases[] = {
      {"params one level past the budget", R"({"t":"call","id":7,"method":"server.probe","params":)" + nested(127) + "}", 7},
      {"params far past it", R"({"id":8,"t":"call","params":)" + nested(100000) + R"(,"method":"x"})", 8},
      {"a number beyond a double", R"({"t":"call","id":9,"method":"server.probe","params":1e99999})", 9},
      {"broken text after the id", R"({"t":"call","id":10,"method":"server.probe","params":{)", 10},
      {"the id after the fault", R"({"t":"call","params":1e99999,"id":11,"method":"x"})", std::nullopt},
      {"no call", R"({"t":"cancel","id":12,"x":1e99999})", std::nullopt},
      {"the id is the deep part", R"({"t":"call","id":)" + nested(200) + "}", std::nullopt},
      // Readable JSON of another shape stays unanswered, as any text that is no frame.
      {"a call without params", R"({"t":"call","id":13,"method":"server.probe"})", std::nullopt},
      {"a method that is no string", R"({"t":"call","id":14,"method":5,"params":{}})", std::nullopt},
      {"not JSON", "not json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_client_frame(c.text);
    const auto* unreadable = std::get_if<UnreadableFrame>(&read);
    // Stops the test here, since the checks below dereference the pointer.
    ASSERT_NE(unreadable, nullptr) << c.name;
    EXPECT_EQ(unreadable->call_id, c.answered) << c.name;
    // The reader's message is filled in for unanswered texts too.
    EXPECT_FALSE(unreadable->error.empty()) << c.name;
  }
  // Compared as text, so the key order and the prefix before the reader's message are pinned as
  // well.
  EXPECT_EQ(native_frame_text(unreadable_call_error(7, "number out of range at line 1 column 60")),
            R"({"t":"error","id":7,"error":{"code":"invalid_params","message":"the call cannot be read: number out of range at line 1 column 60"}})");
}

// The other side of the limit: 126 arrays inside the frame object make 127 levels, while the 127
// arrays of the first case above make 128 and fail. A budget moved either way breaks one of the
// two tests.
TEST(NativeFrameIntake, ParamsAsDeepAsTheBudgetAllowsAreAFrame) {
  auto read = read_client_frame(R"({"t":"call","id":7,"method":"server.probe","params":)" + nested(126) + "}");
  EXPECT_TRUE(std::holds_alternative<contracts::ClientFrame>(read));
}

}  // namespace
}  // namespace kavri::net
