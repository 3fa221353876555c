// The tagged event text on both roads: each of the 33 types decodes to its own alternative whichever of
// "type" and "payload" comes first, and the three states of a three-state member stay apart.
#include "kavri/legacy/events.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavri::legacy {
namespace {

using contracts::EventBody;
using contracts::kOrchestrationEventTypeNames;

// One valid payload per type, in type order.
const char* const kPayloads[] = {
    R"({"projectId":"p","title":"T","workspaceRoot":"/w","defaultModelSelection":null,"scripts":[],"createdAt":"c","updatedAt":"u"})",
    R"({"projectId":"p","updatedAt":"u"})",
    R"({"projectId":"p","deletedAt":"d"})",
    R"({"threadId":"t","projectId":"p","title":"T","modelSelection":{"provider":"codex","model":"m"},"createdAt":"c","updatedAt":"u"})",
    R"({"threadId":"t","deletedAt":"d"})",
    R"({"threadId":"t","archivedAt":"a","updatedAt":"u"})",
    R"({"threadId":"t","updatedAt":"u"})",
    R"({"threadId":"t","settledAt":"s","updatedAt":"u"})",
    R"({"threadId":"t","reason":"user","updatedAt":"u"})",
    R"({"threadId":"t","snoozedUntil":"n","snoozedAt":"s","updatedAt":"u"})",
    R"({"threadId":"t","reason":"activity","updatedAt":"u"})",
    R"({"threadId":"t","pinnedAt":"p","updatedAt":"u"})",
    R"({"threadId":"t","updatedAt":"u"})",
    R"({"threadId":"t","orderKey":"k","updatedAt":"u"})",
    R"({"threadId":"t","branch":null,"updatedAt":"u"})",
    R"({"threadId":"t","runtimeMode":"auto","updatedAt":"u"})",
    R"({"threadId":"t","interactionMode":"plan","updatedAt":"u"})",
    R"({"threadId":"t","account":{"accountId":"a"},"updatedAt":"u"})",
    R"({"threadId":"t","messageId":"m","role":"user","text":"hi","streaming":false,"createdAt":"c","updatedAt":"u"})",
    R"({"threadId":"t","messageId":"m","createdAt":"c"})",
    R"({"threadId":"t","createdAt":"c"})",
    R"({"threadId":"t","taskId":"k","action":"stop","createdAt":"c"})",
    R"({"threadId":"t","serverName":"s","action":"reconnect","createdAt":"c"})",
    R"({"threadId":"t","requestId":"r","decision":"accept","createdAt":"c"})",
    R"({"threadId":"t","requestId":"r","answers":{"q":1},"createdAt":"c"})",
    R"({"threadId":"t","turnCount":1,"createdAt":"c"})",
    R"({"threadId":"t","turnCount":1})",
    R"({"threadId":"t","createdAt":"c"})",
    R"({"threadId":"t","createdAt":"c"})",
    R"({"threadId":"t","session":["t","ready",null,null,"auto",null,null,"u"]})",
    R"({"threadId":"t","proposedPlan":["p",null,"# plan",null,null,"c","u"]})",
    R"({"threadId":"t","turnId":"u1","checkpointTurnCount":1,"checkpointRef":"r","status":"ready","files":[],"completedAt":"c"})",
    R"({"threadId":"t","activity":{"id":"a","tone":"info","kind":"k","summary":"s","payload":null,"turnId":null,"createdAt":"c"}})",
};
// A new event type without a payload here stops the build. Only the count is checked; the order is
// caught by the index comparison in the test below.
static_assert(std::size(kPayloads) == contracts::kOrchestrationEventTypeCount);

// Sends each payload through three forms: type first, payload first and array. The first is
// checked against the type's index, and the other two must equal it, so a difference between
// direct and held reading shows up as an inequality.
TEST(LegacyTaggedEvent, EveryTypeDecodesInEitherOrder) {
  for (std::size_t i = 0; i < std::size(kPayloads); ++i) {
    // Quoted once here, as the name goes into all three texts as a JSON string.
    const std::string type = "\"" + std::string(kOrchestrationEventTypeNames[i]) + "\"";
    const auto type_first =
        legacy_decode_tagged_event_json(R"({"type":)" + type + R"(,"payload":)" + kPayloads[i] + "}");
    ASSERT_TRUE(type_first) << type << ": " << type_first.error().message();
    // Entry i of the name list, entry i of kPayloads and alternative i of the variant must belong
    // together; a swapped pair of rows fails here or in the decode above.
    EXPECT_EQ(type_first->index(), i) << type;
    // The std::string is needed because two character pointers can't be added. This order forces
    // the payload to be held until the type arrives.
    const auto payload_first =
        legacy_decode_tagged_event_json(R"({"payload":)" + std::string(kPayloads[i]) + R"(,"type":)" + type + "}");
    ASSERT_TRUE(payload_first) << type << ": " << payload_first.error().message();
    EXPECT_EQ(*payload_first, *type_first) << type;
    // The array carries no member names, so the type has to come first.
    const auto array = legacy_decode_tagged_event_json("[" + type + "," + kPayloads[i] + "]");
    ASSERT_TRUE(array) << type << ": " << array.error().message();
    EXPECT_EQ(*array, *type_first) << type;
  }
}

// An update must tell "leave it alone" from "clear it", so a missing member and an explicit null
// may not decode to the same state.
TEST(LegacyTaggedEvent, ThreeStateMembersKeepAbsentNullAndSetApart) {
  // The member text brings its own leading comma, so an empty string still leaves valid JSON and
  // stands for the absent case.
  auto decode = [](const std::string& member) {
    auto body = legacy_decode_tagged_event_json(R"({"type":"project.meta-updated","payload":{"projectId":"p")" +
                                                member + R"(,"updatedAt":"u"}})");
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(body) << member << ": " << body.error().message();
    return std::get<contracts::ProjectMetaUpdated>(*body).default_model_selection;
  };
  const auto absent = decode("");
  const auto cleared = decode(R"(,"defaultModelSelection":null)");
  // Uses instanceId where the thread.created payload above uses provider; both spellings of a
  // model selection decode.
  const auto set = decode(R"(,"defaultModelSelection":{"instanceId":"codex","model":"m"})");
  EXPECT_TRUE(absent.is_absent());
  EXPECT_TRUE(cleared.is_null());
  // Fatal, as the next line reads the value.
  ASSERT_TRUE(set.is_set());
  EXPECT_EQ(set.value().model, "m");
  // The flags alone don't prove that equality tells the states apart, so that is compared as well.
  EXPECT_NE(absent, cleared);
  EXPECT_NE(cleared, set);
}

}  // namespace
}  // namespace kavri::legacy
