/*
 * Checks the message parser, the permission request reader and the object builders on small
 * literal JSON texts. Most tests go through parse, which skips the line reader and so exercises
 * only the mapping from value to variant. They then take out the expected variant with std::get,
 * which throws and fails the test if the parser chose another one. The builder test compares exact
 * text, so key order matters there.
 */
#include "kavri/claude/message.hpp"

#include <gtest/gtest.h>

namespace kavri::claude {
namespace {

// Malformed text throws in Json::parse before the parser under test runs.
ClaudeMessage parse(std::string_view text) { return parse_claude_message(Json::parse(text)); }

// Covers each alternative at least once, then near misses and values that are not objects.
TEST(ClaudeMessage, TypesSelectTheirVariantAndAnythingElseIsOther) {
  struct Case {
    std::string_view text;
    // Position in the ClaudeMessage variant list; reordering that list means renumbering these
    // cases.
    std::size_t index;
    // Compared only when the parser chose OtherMessage, so it stays empty in the other rows.
    std::string other_type;
  };
  const std::vector<Case> cases = {
      {R"({"type":"system","subtype":"init"})", 0, ""},
      {R"({"type":"assistant"})", 1, ""},
      {R"({"type":"user","message":{}})", 2, ""},
      {R"({"type":"stream_event"})", 3, ""},
      {R"({"type":"result"})", 4, ""},
      {R"({"type":"control_request"})", 5, ""},
      {R"({"type":"control_response"})", 6, ""},
      {R"({"type":"control_cancel_request","request_id":"c"})", 7, ""},
      {R"({"type":"User"})", 8, "User"},
      {R"({"type":5})", 8, ""},
      {R"({})", 8, ""},
      {R"([1,2])", 8, ""},
      {R"("text")", 8, ""},
  };
  for (const auto& c : cases) {
    auto m = parse(c.text);
    EXPECT_EQ(m.index(), c.index) << c.text;
    // Holds for every row, so no branch may drop or alter the received value when it moves it into
    // `raw`.
    EXPECT_EQ(message_raw(m), Json::parse(c.text)) << c.text;
    if (auto* other = std::get_if<OtherMessage>(&m)) {
      EXPECT_EQ(other->message_type, c.other_type);
    }
  }
}

// Wrong kinds must act like missing members and must not reject the message.
TEST(ClaudeMessage, FieldsTakeTheirDefaultsForMissingOrWrongKinds) {
  // The numeric session_id is not text, so it reads as absent.
  auto a = std::get<AssistantMessage>(parse(R"({"type":"assistant","session_id":7})"));
  EXPECT_TRUE(a.message.is_null());
  EXPECT_FALSE(a.uuid || a.session_id || a.parent_tool_use_id);

  auto u = std::get<UserMessage>(parse(R"({"type":"user","tool_use_result":null,"session_id":"s"})"));
  // An explicit null is a present result holding null; the message without the member, checked
  // below, has none.
  ASSERT_TRUE(u.tool_use_result.has_value());
  EXPECT_TRUE(u.tool_use_result->is_null());
  EXPECT_EQ(u.session_id, "s");
  EXPECT_FALSE(std::get<UserMessage>(parse(R"({"type":"user"})")).tool_use_result.has_value());

  // Mixes wrong kinds with good ones: the text "true" is no boolean, the object is no result text,
  // and of the four errors only "a" and "b" are strings, kept in order.
  auto r = std::get<ResultMessage>(
      parse(R"({"type":"result","is_error":"true","errors":[1,"a",null,"b"],"result":{},"subtype":"success"})"));
  EXPECT_FALSE(r.is_error);
  EXPECT_EQ(r.errors, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.subtype, "success");
  // A lone string is not treated as a list of one error.
  EXPECT_TRUE(std::get<ResultMessage>(parse(R"({"type":"result","errors":"x"})")).errors.empty());
  EXPECT_TRUE(std::get<ResultMessage>(parse(R"({"type":"result","is_error":true})")).is_error);
}

TEST(ClaudeMessage, ControlResponsesReadTheirInnerObject) {
  auto e = std::get<ControlResponseMessage>(
      parse(R"({"type":"control_response","response":{"subtype":"error","request_id":"r1","error":"boom"}})"));
  EXPECT_EQ(e.request_id, "r1");
  EXPECT_FALSE(e.success);
  // An error reply has no inner `response`, so the field stays null and the text arrives in
  // `error`.
  EXPECT_TRUE(e.response.is_null());
  EXPECT_EQ(e.error, "boom");
  // Capital S in the subtype is enough to make this unsuccessful, yet its inner response is still
  // read.
  auto s = std::get<ControlResponseMessage>(
      parse(R"({"type":"control_response","response":{"subtype":"Success","request_id":"r","response":{"a":1}}})"));
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.response, Json::parse(R"({"a":1})"));
  // With the inner object missing or not an object, all fields keep their defaults.
  for (auto text : {R"({"type":"control_response","response":"x"})", R"({"type":"control_response"})"}) {
    auto d = std::get<ControlResponseMessage>(parse(text));
    EXPECT_EQ(d.request_id, "");
    EXPECT_FALSE(d.success);
    EXPECT_TRUE(d.response.is_null());
    EXPECT_FALSE(d.error);
  }
}

// Follows the body from a readable permission request down to a missing one.
TEST(ClaudeMessage, ControlRequestBodies) {
  auto ok = std::get<ControlRequestMessage>(parse(
      R"({"type":"control_request","request_id":"Q","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"},"tool_use_id":"t"}})"));
  EXPECT_EQ(ok.request_id, "Q");
  const auto& p = std::get<PermissionRequest>(ok.body);
  EXPECT_EQ(p.tool_name, "Bash");
  EXPECT_EQ(p.input, Json::parse(R"({"command":"ls"})"));
  EXPECT_EQ(p.tool_use_id, "t");
  // Optional members that were not sent must stay empty.
  EXPECT_FALSE(p.permission_suggestions || p.blocked_path || p.decision_reason || p.title || p.display_name ||
               p.description || p.agent_id);

  // Lacks `tool_use_id`, which makes read_permission_request refuse it; the raw body must then
  // equal the request as sent.
  const Json unreadable = Json::parse(R"({"subtype":"can_use_tool","tool_name":"Bash","input":{}})");
  auto raw = std::get<RawRequest>(
      std::get<ControlRequestMessage>(parse_claude_message(Json{{"type", "control_request"}, {"request", unreadable}}))
          .body);
  EXPECT_EQ(raw.subtype, "can_use_tool");
  EXPECT_EQ(raw.request, unreadable);

  // The outer message parses even though the request names no subtype.
  auto no_subtype = std::get<RawRequest>(
      std::get<ControlRequestMessage>(parse(R"({"type":"control_request","request":{"a":1}})")).body);
  EXPECT_EQ(no_subtype.subtype, "");
  auto missing = std::get<RawRequest>(std::get<ControlRequestMessage>(parse(R"({"type":"control_request"})")).body);
  EXPECT_EQ(missing.subtype, "");
  EXPECT_TRUE(missing.request.is_null());
}

// Tests the reader directly, without the surrounding control request; `subtype` is not needed at
// this level.
TEST(PermissionRequest, RequiredFieldsKindsAndOptionalMembers) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // Required means present and of the right kind: `input` may be null but not missing, and
  // `tool_name` may be empty but not null. For `blocked_path` null is accepted while 5 is refused.
  // Keys match by exact case, so `Blocked_Path` is just an unknown member and its number does no
  // harm.
  const std::vector<Case> cases = {
      {R"({"tool_name":"Bash","input":null,"tool_use_id":"t"})", true},
      {R"({"tool_name":"Bash","tool_use_id":"t"})", false},
      {R"({"tool_name":"Bash","input":{}})", false},
      {R"({"tool_name":null,"input":{},"tool_use_id":"t"})", false},
      {R"({"tool_name":"","input":{},"tool_use_id":"t"})", true},
      {R"({"tool_name":"a","input":{},"tool_use_id":"t","blocked_path":null})", true},
      {R"({"tool_name":"a","input":{},"tool_use_id":"t","blocked_path":5})", false},
      {R"({"tool_name":"a","input":{},"tool_use_id":"t","permission_suggestions":[]})", true},
      {R"({"tool_name":"a","input":{},"tool_use_id":"t","permission_suggestions":{}})", false},
      {R"({"tool_name":"a","input":{},"tool_use_id":"t","Blocked_Path":5,"other":1})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(read_permission_request(Json::parse(c.text)).has_value(), c.ok) << c.text;

  auto full = read_permission_request(Json::parse(
      R"({"tool_name":"a","input":null,"tool_use_id":"t","permission_suggestions":[1,"x",null],"blocked_path":"/b","decision_reason":"d","title":"T","display_name":"D","description":"E","agent_id":"A"})"));
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->input.is_null());
  // The list's elements are not checked by kind: the number, the text and the null all count.
  EXPECT_EQ(full->permission_suggestions->size(), 3u);
  EXPECT_EQ(full->blocked_path, "/b");
  EXPECT_EQ(full->agent_id, "A");
  // An empty list must stay distinct from an absent one.
  auto empty = read_permission_request(Json::parse(R"({"tool_name":"a","input":1,"tool_use_id":"t","permission_suggestions":[]})"));
  ASSERT_TRUE(empty && empty->permission_suggestions);
  EXPECT_TRUE(empty->permission_suggestions->empty());
}

TEST(ClaudeMessage, BuiltObjectsAreWrittenInKeyOrder) {
  // Built with `type` before `text`, but expected the other way round, which shows that the order
  // comes from sorting and not from insertion.
  Json content = Json::array({Json{{"type", "text"}, {"text", "hi"}}});
  EXPECT_EQ(support::to_json_text(user_message_json(content, std::nullopt)),
            R"({"message":{"content":[{"text":"hi","type":"text"}],"role":"user"},"parent_tool_use_id":null,"type":"user"})");
  // With a session id the key appears between `parent_tool_use_id` and `type`; the call above
  // expects no such key.
  EXPECT_EQ(support::to_json_text(user_message_json(Json("x"), "s1")),
            R"({"message":{"content":"x","role":"user"},"parent_tool_use_id":null,"session_id":"s1","type":"user"})");
  EXPECT_EQ(support::to_json_text(control_request_json("id1", Json{{"subtype", "interrupt"}})),
            R"({"request":{"subtype":"interrupt"},"request_id":"id1","type":"control_request"})");
  EXPECT_EQ(support::to_json_text(control_response_json("Q", Json{{"behavior", "allow"}})),
            R"({"response":{"request_id":"Q","response":{"behavior":"allow"},"subtype":"success"},"type":"control_response"})");
}

}  // namespace
}  // namespace kavri::claude
