/*
 * Pins the exact text of the interface framing's frames, because key order and the form of the id
 * are part of what the client receives. The chunk tests hold the direct text writer to the output
 * of the tree builder. The last test ties the stored-session fields to the error table, so that
 * the two cannot drift apart.
 */
#include "kavri/net/ws/exit_frames.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kavri::net {
namespace {

using support::Json;
using support::to_json_text;

// `text` must be valid JSON, as the result is dereferenced at once. A string id needs its own
// quotes: "7" gives a number, "\"7\"" a string.
Json id(const char* text) { return *support::parse_json(text); }

TEST(ExitFrames, WrittenFormsKeepTheIdAndOrderKeys) {
  struct Case {
    const char* name;
    Json frame;
    const char* text;
  };
  // The inputs are chosen to show the rules: an object given as b, a comes out as a, b; an id of
  // null is still written; an unknown method becomes a Die, while an internal error of a known
  // method becomes a Fail with that method's tag.
  const Case cases[] = {
      {"success with a number id", build_success_exit(id("7"), nullptr),
       R"({"_tag":"Exit","exit":{"_tag":"Success","value":null},"requestId":7})"},
      {"success with a string id", build_success_exit(id(R"("7")"), id(R"({"b":1,"a":[2]})")),
       R"({"_tag":"Exit","exit":{"_tag":"Success","value":{"a":[2],"b":1}},"requestId":"7"})"},
      {"interrupt", build_interrupt_exit(id("12")),
       R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Interrupt","fiberId":null}]},"requestId":12})"},
      {"missing scope", build_missing_scope_exit(nullptr, "access:read"),
       R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"EnvironmentAuthorizationError",)"
       R"("message":"The authenticated token is missing required scope: access:read","requiredScope":"access:read"}}]},)"
       R"("requestId":null})"},
      {"unknown method is a defect", build_failure_exit(id("1"), "nope", server::RpcError::unknown_method("nope")),
       R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Die","defect":"unknown method nope"}]},"requestId":1})"},
      {"error table by method",
       build_failure_exit(id("1"), "projects.readFile", {server::RpcErrorCode::internal, "gone", std::nullopt}),
       R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"ProjectReadFileError",)"
       R"("message":"gone"}}]},"requestId":1})"},
      {"chunk", build_chunk_frame(id(R"("s")"), Json::array_t{Json(1), Json("two")}),
       R"({"_tag":"Chunk","requestId":"s","values":[1,"two"]})"},
      {"pong", build_pong_frame(), R"({"_tag":"Pong"})"},
  };
  // Compared as text, since comparing JSON values would not notice a wrong key order.
  for (const auto& c : cases) EXPECT_EQ(to_json_text(c.frame), c.text) << c.name;
}

TEST(ExitFrames, AChunkWithEncodedValuesReadsAsTheChunkOfTheValues) {
  // Unsorted keys, a fraction, a non-ASCII letter and control characters: places where spliced and
  // serialised text could differ.
  const Json values[] = {id(R"({"b":[1,2.5,null],"a":"é\n\u0001"})"), Json("x"), Json::array(), Json(-7)};
  for (const Json& request_id : {id("3"), id(R"("r")"), Json()}) {
    Json::array_t plain;
    std::vector<ChunkValue> mixed;
    for (std::size_t i = 0; i < std::size(values); ++i) {
      plain.push_back(values[i]);
      // Values 0 and 2 go in encoded, 1 and 3 plain, so both kinds follow each other within one
      // chunk.
      if (i % 2 == 0) mixed.emplace_back(std::make_shared<const std::string>(to_json_text(values[i])));
      else mixed.emplace_back(values[i]);
    }
    EXPECT_EQ(chunk_frame_text(request_id, mixed), to_json_text(build_chunk_frame(request_id, plain)));
  }
  // With no values the buffer is not reserved, and the list must still be opened and closed.
  EXPECT_EQ(chunk_frame_text(id("1"), {}), R"({"_tag":"Chunk","requestId":1,"values":[]})");
}

TEST(ExitFrames, StoredSessionFieldsMatchTheErrorTable) {
  EXPECT_EQ(to_json_text(stored_session_error_fields("providerSessions.listStored", "no home")),
            R"({"operation":"list","reason":"no home"})");
  EXPECT_EQ(to_json_text(stored_session_error_fields("providerSessions.importStored", "bad")),
            R"({"operation":"import","reason":"bad"})");
  // A method that is neither of the two still counts as an import.
  EXPECT_EQ(stored_session_error_fields("anything.else", "r")["operation"], "import");

  // The failure frame of a stored-session method carries the same fields, plus the tag and the message.
  const Json frame = build_failure_exit(Json(3), "providerSessions.listStored",
                                        {server::RpcErrorCode::internal, "no home", std::nullopt});
  // The reason and the message are both the error's message, here "no home". The comparison below
  // is between JSON values, so the order in which members are added here does not matter.
  Json expected = stored_session_error_fields("providerSessions.listStored", "no home");
  expected["_tag"] = "StoredProviderSessionImportError";
  expected["message"] = "no home";
  EXPECT_EQ(frame["exit"]["cause"][0]["error"], expected);
}

}  // namespace
}  // namespace kavri::net
