/*
 * Pins how stored event rows are read, down to the exact error text and column. The table's rows
 * go through decode_stored_event_body and are written out again with encode_event_payload, so one
 * string comparison covers values, defaults and refusals. Other tests call decode_event_text with
 * the event written whole, because only there can the payload stand before its type and be held
 * back until the type is known.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "kavri/store/payload/event_payload.hpp"

namespace kavri::store {
namespace {

using contracts::EventBody;

// What a stored payload reads back as: the payload it writes again, or the error text.
std::string read_back(std::string_view type, std::string_view payload) {
  // A payload that reads is decoded straight from its own text. One that fails is decoded a second
  // time inside the composed event text, and the error returned is the one from that second
  // reading.
  auto body = decode_stored_event_body(type, payload);
  // Columns therefore count from the start of the composed text. Before the payload stand 8
  // characters for {"type":, the quoted name and 11 for ,"payload":, so the payload begins at
  // column 22 plus the name's length: project.deleted has 15 characters, which puts it at column
  // 37.
  if (!body) return "error: " + body.error().message();
  // Writing the body again shows what decoding filled in or dropped. Keys come out in the record's
  // order whatever order they came in, a turn start without a runtime mode gains full-access, and
  // a meta update keeps a null branch but loses a null title.
  return encode_event_payload(*body);
}

struct ReadCase {
  std::string name;
  std::string type;
  // Goes into the composed text as it stands, so it need not be valid JSON. An empty one leaves
  // {"type":"project.deleted","payload":}, where the closing brace stands at column 37 in place of
  // a value.
  std::string payload;
  // For a short array, the length in the message is the index of the first element that is neither
  // given nor optional, not the number given. Four elements for thread.created leave out the
  // runtime mode at index 4 and the interaction mode at 5, which have defaults, so the branch at 6
  // is the one reported.
  std::string expected;  // the payload written again, or "error: " and the message
};

// In the nesting cases three objects are open around the innermost payload: the event text, the
// event payload and the activity. With 124 arrays inside them the depth is 127 and the row reads;
// the 125th array would be level 128 and is refused. Its bracket stands at column 256, because the
// event payload starts at 46 and 86 of its characters precede the first bracket, at 132. That is
// why 125 and 200 arrays fail at the same column.
const std::vector<ReadCase> kReadCases = {
    // Shapes of the whole payload.
    {"array form", "project.deleted", R"(["p1","2024-01-01T00:00:00.000Z"])",
     R"({"projectId":"p1","deletedAt":"2024-01-01T00:00:00.000Z"})"},
    {"white space before an object", "project.deleted", " \n {\"deletedAt\":\"t\",\"projectId\":\" p \"}",
     R"({"projectId":" p ","deletedAt":"t"})"},
    {"a number", "thread.session-set", "5",
     "error: invalid type: integer `5`, expected struct ThreadSessionSet at line 1 column 40"},
    {"a string", "project.deleted", R"("p1")",
     "error: invalid type: string \"p1\", expected struct ProjectDeleted at line 1 column 40"},
    {"null", "thread.reverted", "null", "error: invalid type: null, expected struct ThreadReverted at line 1 column 40"},
    {"nothing", "project.deleted", "", "error: expected value at line 1 column 37"},
    {"one element too many", "project.deleted", R"(["p1","t","x"])",
     "error: trailing characters at line 1 column 47"},
    {"a comma before the bracket", "project.deleted", R"(["p1","t",])",
     "error: trailing comma at line 1 column 47"},
    {"nested past the budget", "thread.activity-appended",
     R"({"threadId":"t","activity":{"id":"e","tone":"info","kind":"k","summary":"s","payload":)" +
         std::string(200, '[') + std::string(200, ']') + R"(,"turnId":null,"createdAt":"c"}})",
     "error: recursion limit exceeded at line 1 column 256"},
    // The payload stands inside the event text's object, which counts against the budget too.
    {"nested to the budget", "thread.activity-appended",
     R"({"threadId":"t","activity":{"id":"e","tone":"info","kind":"k","summary":"s","payload":)" +
         std::string(124, '[') + std::string(124, ']') + R"(,"turnId":null,"createdAt":"c"}})",
     R"({"threadId":"t","activity":{"id":"e","tone":"info","kind":"k","summary":"s","payload":)" +
         std::string(124, '[') + std::string(124, ']') + R"(,"turnId":null,"createdAt":"c"}})"},
    {"nested one past the budget", "thread.activity-appended",
     R"({"threadId":"t","activity":{"id":"e","tone":"info","kind":"k","summary":"s","payload":)" +
         std::string(125, '[') + std::string(125, ']') + R"(,"turnId":null,"createdAt":"c"}})",
     "error: recursion limit exceeded at line 1 column 256"},

    // Object form: keys, duplicates, missing fields, identifiers.
    {"duplicate field even with equal values", "thread.reverted", R"({"threadId":"t1","threadId":"t1","turnCount":1})",
     "error: duplicate field `threadId` at line 1 column 63"},
    {"first missing field in declaration order", "thread.settled", R"({"settledAt":"s"})",
     "error: missing field `threadId` at line 1 column 52"},
    {"keys are case-sensitive", "project.deleted", R"({"ProjectId":"p","deletedAt":"t"})",
     "error: missing field `projectId` at line 1 column 69"},
    {"blank identifier", "thread.deleted", R"({"threadId":"  ","deletedAt":"t"})",
     "error: ThreadId must be a non-empty string at line 1 column 51"},
    {"unknown keys skipped", "thread.reverted", R"({"threadId":"t1","turnCount":0,"createdAt":{"deep":[1]}})",
     R"({"threadId":"t1","turnCount":0})"},

    // Short arrays report the first field that cannot be left out.
    {"project created, 3 elements", "project.created", R"(["p","T","/w"])",
     "error: invalid length 4, expected struct ProjectCreated with 8 elements at line 1 column 50"},
    {"project created, all 8", "project.created", R"(["p","T","/w",null,null,[],"c","u"])",
     R"({"projectId":"p","title":"T","workspaceRoot":"/w","repositoryIdentity":null,)"
     R"("defaultModelSelection":null,"scripts":[],"createdAt":"c","updatedAt":"u"})"},
    {"project meta, 1 element", "project.meta-updated", R"(["p"])",
     "error: invalid length 6, expected struct ProjectMetaUpdated with 7 elements at line 1 column 46"},
    {"thread created, 4 elements", "thread.created",
     R"(["t","p","T",{"instanceId":"codex","model":"m"}])",
     "error: invalid length 6, expected struct ThreadCreated with 11 elements at line 1 column 83"},
    {"thread created, 10 elements", "thread.created",
     R"(["t","p","T",{"instanceId":"codex","model":"m"},"auto","plan",null,"/w","c","u"])",
     R"({"threadId":"t","projectId":"p","title":"T","modelSelection":{"instanceId":"codex","model":"m"},)"
     R"("runtimeMode":"auto","interactionMode":"plan","branch":null,"worktreePath":"/w","createdAt":"c",)"
     R"("updatedAt":"u"})"},
    {"thread created, 12 elements", "thread.created",
     R"(["t","p","T",{"instanceId":"codex","model":"m"},"auto","plan",null,null,"c","u",null,null])",
     "error: trailing characters at line 1 column 121"},
    {"thread pinned, 2 elements", "thread.pinned", R"(["t","p"])",
     "error: invalid length 3, expected struct ThreadPinned with 4 elements at line 1 column 43"},
    {"thread meta, 1 element", "thread.meta-updated", R"(["t"])",
     "error: invalid length 8, expected struct ThreadMetaUpdated with 9 elements at line 1 column 45"},
    {"interaction mode, 1 element", "thread.interaction-mode-set", R"(["t"])",
     "error: invalid length 2, expected struct ThreadInteractionModeSet with 3 elements at line 1 column 53"},
    {"message, 4 elements", "thread.message-sent", R"(["t","m","user","x"])",
     "error: invalid length 5, expected struct ThreadMessageSent with 9 elements at line 1 column 60"},
    {"turn start, 2 elements", "thread.turn-start-requested", R"(["t1","m1"])",
     "error: invalid length 7, expected struct ThreadTurnStartRequested with 8 elements at line 1 column 59"},
    {"interrupt, 1 element", "thread.turn-interrupt-requested", R"(["t1"])",
     "error: invalid length 2, expected struct ThreadTurnInterruptRequested with 3 elements at line 1 column 58"},

    // Absent, null and defaults.
    {"meta update: branch not given", "thread.meta-updated", R"({"threadId":"t","updatedAt":"u"})",
     R"({"threadId":"t","updatedAt":"u"})"},
    {"meta update: branch null", "thread.meta-updated",
     R"({"threadId":"t","branch":null,"title":null,"regenerateTitle":false,"updatedAt":"u"})",
     R"({"threadId":"t","regenerateTitle":false,"branch":null,"updatedAt":"u"})"},
    {"project created: identity null is kept, absent model is null", "project.created",
     R"({"projectId":"p","title":"","workspaceRoot":"/w","repositoryIdentity":null,"scripts":[],"createdAt":"c","updatedAt":"u"})",
     R"({"projectId":"p","title":"","workspaceRoot":"/w","repositoryIdentity":null,"defaultModelSelection":null,)"
     R"("scripts":[],"createdAt":"c","updatedAt":"u"})"},
    {"turn start defaults", "thread.turn-start-requested",
     R"({"threadId":"t1","messageId":"m1","createdAt":"c","modelSelection":null,"titleSeed":"  "})",
     R"({"threadId":"t1","messageId":"m1","titleSeed":"  ","runtimeMode":"full-access",)"
     R"("interactionMode":"default","createdAt":"c"})"},
    {"a default is not taken from null", "thread.created",
     R"({"threadId":"t","projectId":"p","title":"T","modelSelection":{"instanceId":"i","model":"m"},"runtimeMode":null,"createdAt":"c","updatedAt":"u"})",
     "error: expected value at line 1 column 142"},
    {"message: empty attachment list kept, null turn", "thread.message-sent",
     R"({"threadId":"t","messageId":"m","role":"assistant","text":"","attachments":[],"turnId":null,"streaming":true,"createdAt":"c","updatedAt":"u"})",
     R"({"threadId":"t","messageId":"m","role":"assistant","text":"","attachments":[],"turnId":null,)"
     R"("streaming":true,"createdAt":"c","updatedAt":"u"})"},

    // Values.
    {"count given as a string", "thread.turn-diff-completed",
     R"({"threadId":"t1","turnId":"u1","checkpointTurnCount":"3","checkpointRef":"r","status":"ready","files":[],"completedAt":"c"})",
     "error: invalid type: string \"3\", expected u64 at line 1 column 103"},
    {"negative count", "thread.reverted", R"({"threadId":"t1","turnCount":-1})",
     "error: invalid value: integer `-1`, expected u64 at line 1 column 67"},
    {"whole count with a fraction", "thread.reverted", R"({"threadId":"t1","turnCount":2.0})",
     "error: invalid type: floating point `2.0`, expected u64 at line 1 column 68"},
    {"boolean given as a string", "thread.message-sent",
     R"({"threadId":"t","messageId":"m","role":"user","text":"","streaming":"false","createdAt":"c","updatedAt":"u"})",
     "error: invalid type: string \"false\", expected a boolean at line 1 column 115"},
    {"answers null", "thread.user-input-response-requested",
     R"({"threadId":"t","requestId":"r","answers":null,"createdAt":"c"})",
     "error: invalid type: null, expected a map at line 1 column 103"},
    {"answers keyed b then a", "thread.user-input-response-requested",
     R"({"threadId":"t","requestId":"r","answers":{"b":{"y":1,"x":[]},"a":null},"createdAt":"c"})",
     R"({"threadId":"t","requestId":"r","answers":{"a":null,"b":{"x":[],"y":1}},"createdAt":"c"})"},
    {"a diff without an assistant message", "thread.turn-diff-completed",
     R"({"threadId":"t1","turnId":"u1","checkpointTurnCount":3,"checkpointRef":"r","status":"ready","files":[],"completedAt":"c"})",
     R"({"threadId":"t1","turnId":"u1","checkpointTurnCount":3,"checkpointRef":"r","status":"ready","files":[],)"
     R"("assistantMessageId":null,"completedAt":"c"})"},
};

TEST(EventPayloadDecoding, ReadsBackOrRefusesWithTheReadersText) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_back(c.type, c.payload), c.expected);
  }
}

TEST(EventPayloadDecoding, UnknownTypeListsAllTypesInOrder) {
  // The message spells out the whole vocabulary, so adding, renaming or moving an event type
  // changes this string too.
  const std::string all =
      "`project.created`, `project.meta-updated`, `project.deleted`, `thread.created`, `thread.deleted`, "
      "`thread.archived`, `thread.unarchived`, `thread.settled`, `thread.unsettled`, `thread.snoozed`, "
      "`thread.unsnoozed`, `thread.pinned`, `thread.unpinned`, `thread.pin-reordered`, `thread.meta-updated`, "
      "`thread.runtime-mode-set`, `thread.interaction-mode-set`, `thread.qlix-account-set`, "
      "`thread.message-sent`, `thread.turn-start-requested`, `thread.turn-interrupt-requested`, "
      "`thread.agent-control-requested`, `thread.mcp-control-requested`, `thread.approval-response-requested`, "
      "`thread.user-input-response-requested`, `thread.checkpoint-revert-requested`, `thread.reverted`, "
      "`thread.session-stop-requested`, `thread.session-restart-requested`, `thread.session-set`, "
      "`thread.proposed-plan-upserted`, `thread.turn-diff-completed`, `thread.activity-appended`";
  // Matching is exact: a capital letter, a trailing space and a near miss, archive for archived,
  // are each refused.
  for (std::string_view name : {"Thread.session-set", "thread.session-set ", "thread.archive"}) {
    auto type = match_event_type(name);
    ASSERT_FALSE(type.has_value()) << name;
    EXPECT_EQ(type.error().message(), "unknown variant `" + std::string(name) + "`, expected one of " + all);
  }
  auto known = match_event_type("thread.session-set");
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(*known, contracts::OrchestrationEventType::ThreadSessionSet);
  // Through the whole reader the same message gains a position. The type is refused as soon as it
  // is read, so the column is the end of its string: 8 characters for {"type": and 16 for the
  // quoted name make 24. The payload is not reached.
  EXPECT_EQ(read_back("thread.archive", "{}"), "error: unknown variant `thread.archive`, expected one of " + all +
                                                   " at line 1 column 24");
}

// The payloads of a pair are written with the same fields, so only the type column tells the two
// events apart. decode_alternative builds the body by its index in the variant, which comes from
// the event type, and not by the payload's C++ type; this keeps the two distinct.
TEST(EventPayloadDecoding, SharedRecordsStayDistinctEvents) {
  const std::pair<const char*, const char*> pairs[] = {
      {"thread.unarchived", "thread.unpinned"},
      {"thread.unsettled", "thread.unsnoozed"},
      {"thread.session-stop-requested", "thread.session-restart-requested"},
  };
  // One payload serves all six types: it holds the fields that any of them needs, and keys a
  // record does not know are skipped.
  const char* payload = R"({"threadId":"t","reason":"activity","createdAt":"c","updatedAt":"u"})";
  for (const auto& [a, b] : pairs) {
    auto first = decode_stored_event_body(a, payload);
    auto second = decode_stored_event_body(b, payload);
    ASSERT_TRUE(first && second) << a;
    EXPECT_EQ(event_type_name(*first), a);
    EXPECT_EQ(event_type_name(*second), b);
    EXPECT_EQ(encode_event_payload(*first), encode_event_payload(*second));
  }
}

// A payload written before its type is held in memory first; it reads the same, except that surplus
// array elements are counted rather than reported as trailing text.
TEST(EventPayloadDecoding, PayloadBeforeTypeReadsAlike) {
  // The record does not know x, so both roads must skip it. With the type first, the payload is
  // decoded from the text as it is met; with the payload first, its text is kept and, as no key
  // repeats, read into a Content value and decoded from that.
  const std::string object = R"({"threadId":"t1","createdAt":"c","x":1})";
  auto type_first = decode_event_text(R"({"type":"thread.session-stop-requested","payload":)" + object + "}");
  auto payload_first = decode_event_text(R"({"payload":)" + object + R"(,"type":"thread.session-stop-requested"})");
  ASSERT_TRUE(type_first && payload_first);
  EXPECT_EQ(*type_first, *payload_first);

  // The held array is decoded only after the object has been read to its end, so the error stands
  // at the closing brace, column 65, and not at the surplus element. With the type first, a
  // surplus element is reported where it stands, as kReadCases shows for project.deleted.
  auto long_array = decode_event_text(R"({"payload":["t1","c","x"],"type":"thread.session-stop-requested"})");
  ASSERT_FALSE(long_array);
  EXPECT_EQ(long_array.error().message(), "invalid length 3, expected 2 elements in sequence at line 1 column 65");

  // A repeated key is a repeated field on both roads, even with equal values, and an unknown one is skipped.
  auto repeated = decode_event_text(R"({"payload":{"threadId":"t1","threadId":"t1","turnCount":1},"type":"thread.reverted"})");
  ASSERT_FALSE(repeated);
  EXPECT_TRUE(repeated.error().message().starts_with("duplicate field `threadId`")) << repeated.error().message();
  // Repeats are looked for at every depth, but within one object at a time. threadId stands once
  // in the payload and once in its session, which is no repeat; status stands twice in the
  // session, which is, and this sends the whole payload down the text road.
  auto nested = decode_event_text(
      R"({"payload":{"threadId":"t1","session":{"threadId":"t1","status":"idle","status":"ready","providerName":null,)"
      R"("runtimeMode":"full-access","activeTurnId":null,"lastError":null,"updatedAt":"u"}},"type":"thread.session-set"})");
  ASSERT_FALSE(nested);
  EXPECT_TRUE(nested.error().message().starts_with("duplicate field `status`")) << nested.error().message();
  // The repeated x also takes the text road, where both are passed over, so a repeat is an error
  // only for a field of the record.
  auto unknown = decode_event_text(R"({"payload":{"threadId":"t1","x":1,"x":2,"turnCount":1},"type":"thread.reverted"})");
  ASSERT_TRUE(unknown) << unknown.error().message();

  // A held payload reports its blank id at the closing brace of the event, column 69, rather than
  // at the id itself as in the blank identifier case.
  auto blank = decode_event_text(R"({"payload":{"threadId":" ","updatedAt":"u"},"type":"thread.unpinned"})");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "ThreadId must be a non-empty string at line 1 column 69");

  // The missing type wins over the payload's own gaps: without a type the held {} is never
  // decoded, and the error stands at the last brace, column 14.
  EXPECT_EQ(decode_event_text(R"({"payload":{}})").error().message(), "missing field `type` at line 1 column 14");
  EXPECT_EQ(decode_event_text(R"({"type":"thread.unpinned"})").error().message(),
            "missing field `payload` at line 1 column 26");
}

}  // namespace
}  // namespace kavri::store
