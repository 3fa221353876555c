/*
 * Checks how JSON request parameters become typed records. The first test feeds raw JSON text
 * through the parser and the decoder for one record type and compares the refusal text, with an
 * empty text standing for success. The second builds JSON values directly and looks at the decoded
 * fields, then at the helpers that turn optional history numbers into effective limits. Both tests
 * cover the object form and the positional array form.
 */
#include "kavri/server/integration/api_params.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kavri::server::integration {
namespace {

using support::Json;

// The error text of a decode, or "" when the record decoded.
template <class Record>
std::string refusal(std::string_view text) {
  // Broken test JSON gives its own text, which matches no expected value, so a typo in a case
  // cannot pass for a decoder refusal.
  auto params = support::parse_json(text);
  if (!params) return "bad test JSON";
  auto record = decode_integration_params<Record>(std::move(*params));
  if (record) return "";
  // Code and details are the same for every refusal, so they are checked here and the table holds
  // only messages. EXPECT does not stop the function, so the message is still compared afterwards.
  EXPECT_EQ(record.error().code, RpcErrorCode::invalid_params);
  EXPECT_EQ(record.error().details, (Json{{"code", "invalid_request"}}));
  return record.error().message;
}

TEST(IntegrationParams, RefusalsNameTheFirstFaultInTheReadersWords) {
  struct Case {
    // Type erasure lets one table hold the helper instantiated for different record types.
    std::function<std::string(std::string_view)> decode;
    std::string_view params;
    std::string_view expected;  // empty: decodes
  };
  // Arrays fill the fields by position and may stop early once the required ones are present:
  // CreateThreadParams has 7 elements, four values decode and three do not. A top-level null is
  // reported as a missing field, while a top-level string is a type fault.
  const Case cases[] = {
      {refusal<ThreadParams>, "null", "Invalid request: missing field `threadId`"},
      {refusal<ThreadParams>, R"({"threadId":"t","other":1})", ""},
      {refusal<ThreadParams>, R"(["t1"])", ""},
      {refusal<ThreadParams>, R"(["t1",null])", ""},
      {refusal<ThreadParams>, R"({"threadId":"t","autoSettleAfterDays":"3"})",
       "Invalid request: invalid type: string \"3\", expected f64"},
      // autoSettleAfterDays sorts before threadId, so its fault is the one reported
      {refusal<ThreadParams>, R"({"threadId":7,"autoSettleAfterDays":"3"})",
       "Invalid request: invalid type: string \"3\", expected f64"},
      {refusal<ProjectParams>, "[]", "Invalid request: invalid length 0, expected struct ProjectParams with 1 element"},
      {refusal<ProjectParams>, R"(["a","b"])", "Invalid request: invalid length 2, expected fewer elements in array"},
      {refusal<ListThreadsParams>, "{}", "Invalid request: missing field `projectId`"},
      {refusal<CreateThreadParams>, R"(["t","p","x","m"])", ""},
      {refusal<CreateThreadParams>, R"(["t","p","x"])",
       "Invalid request: invalid length 3, expected struct CreateThreadParams with 7 elements"},
      {refusal<EnsureProjectParams>, R"({"path":"/w","createFolder":null})",
       "Invalid request: invalid type: null, expected a boolean"},
      {refusal<HistoryParams>, R"({"threadId":"t","limit":-1})",
       "Invalid request: invalid value: integer `-1`, expected u64"},
      {refusal<HistoryParams>, R"({"threadId":"t","limit":1.5})",
       "Invalid request: invalid type: floating point `1.5`, expected u64"},
      {refusal<AnswerQuestionParams>, R"({"threadId":"t","requestId":"r","answers":[]})",
       "Invalid request: invalid type: sequence, expected a map"},
      {refusal<AnswerQuestionParams>, R"({"threadId":"t","requestId":"r","choices":"a"})",
       "Invalid request: invalid type: string \"a\", expected a sequence"},
      {refusal<AnswerQuestionParams>, R"({"threadId":"t","requestId":"r","choices":["a",1]})",
       "Invalid request: invalid type: integer `1`, expected a string"},
      {refusal<SendMessageParams>, R"("hi")", "Invalid request: invalid type: string \"hi\", expected struct SendMessageParams"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.params), c.expected) << c.params;
}

TEST(IntegrationParams, ValuesAndDefaultsAfterDecoding) {
  // The blanks around the id must survive, as decoding does not trim, and the integer 3 is
  // accepted for a floating-point field.
  auto thread = decode_integration_params<ThreadParams>(Json{{"threadId", " t "}, {"autoSettleAfterDays", 3}});
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->thread_id, " t ");
  EXPECT_EQ(thread->auto_settle_after_days, 3.0);

  auto ensure = decode_integration_params<EnsureProjectParams>(Json{{"path", "/w/app"}});
  ASSERT_TRUE(ensure);
  // Leaving createFolder out gives false, although an explicit null for it is refused in the table
  // above.
  EXPECT_FALSE(ensure->create_folder);
  EXPECT_EQ(ensure->title, std::nullopt);

  // This fixes the positional order: message length second, item limit third. Swapped, the limit
  // would be 4000 and the length 500.
  auto history = decode_integration_params<HistoryParams>(Json::array({"t", 4000, 100}));
  ASSERT_TRUE(history);
  EXPECT_EQ(history_message_length(*history), 4000u);
  EXPECT_EQ(history_item_limit(*history), 100u);
  struct Bounds {
    std::optional<std::uint64_t> given;
    std::uint64_t limit;
    std::uint64_t length;
  };
  // One number goes into both fields to show their different ranges: items are held to 1..20000,
  // lengths to 500..100000. So 50000 is cut to 20000 as a limit but stands as a length, and 0 is
  // raised to the minimum instead of selecting the default.
  for (const auto& b : {Bounds{std::nullopt, 5000, 4000}, Bounds{0, 1, 500}, Bounds{50000, 20000, 50000},
                        Bounds{10, 10, 500}, Bounds{200000, 20000, 100000}}) {
    HistoryParams p{"t", b.given, b.given};
    EXPECT_EQ(history_item_limit(p), b.limit);
    EXPECT_EQ(history_message_length(p), b.length);
  }

  auto answer = decode_integration_params<AnswerQuestionParams>(
      Json{{"threadId", "t"}, {"requestId", "r"}, {"answers", {{"q", "x"}}}, {"choices", nullptr}});
  // A null for choices reads as absent and must not fail the decode.
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->answers, (Json{{"q", "x"}}));
  EXPECT_EQ(answer->choices, std::nullopt);
}

}  // namespace
}  // namespace kavri::server::integration
