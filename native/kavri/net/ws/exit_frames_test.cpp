#include "kavri/net/ws/exit_frames.hpp"

#include <gtest/gtest.h>

namespace kavri::net {
namespace {

using support::Json;
using support::to_json_text;

Json id(const char* text) { return *support::parse_json(text); }

TEST(ExitFrames, WrittenFormsKeepTheIdAndOrderKeys) {
  struct Case {
    const char* name;
    Json frame;
    const char* text;
  };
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
  for (const auto& c : cases) EXPECT_EQ(to_json_text(c.frame), c.text) << c.name;
}

TEST(ExitFrames, StoredSessionFieldsMatchTheErrorTable) {
  EXPECT_EQ(to_json_text(stored_session_error_fields("providerSessions.listStored", "no home")),
            R"({"operation":"list","reason":"no home"})");
  EXPECT_EQ(to_json_text(stored_session_error_fields("providerSessions.importStored", "bad")),
            R"({"operation":"import","reason":"bad"})");
  EXPECT_EQ(stored_session_error_fields("anything.else", "r")["operation"], "import");

  // The failure frame of a stored-session method carries the same fields, plus the tag and the message.
  const Json frame = build_failure_exit(Json(3), "providerSessions.listStored",
                                        {server::RpcErrorCode::internal, "no home", std::nullopt});
  Json expected = stored_session_error_fields("providerSessions.listStored", "no home");
  expected["_tag"] = "StoredProviderSessionImportError";
  expected["message"] = "no home";
  EXPECT_EQ(frame["exit"]["cause"][0]["error"], expected);
}

}  // namespace
}  // namespace kavri::net
