/*
 * Builds a table of event bodies, each paired with the type name and payload text it must be
 * stored as; one test runs the table through event_body_to_json and compares both columns. The
 * expected texts pin member order, spacing, escaping, and the difference between a member left out
 * and one written as null. Nothing is decoded here, so the cases cover the writing direction
 * alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/store/payload/event_payload.hpp"

namespace kavri::store {
namespace {

using namespace kavri::contracts;

// Id appears in the return type alone and cannot be deduced, so callers name it, as in
// id<ThreadId>("t1").
template <class Id>
Id id(std::string text) {
  return Id::trusted(std::move(text));
}

// The unset third member must leave no key behind: the thread case expects
// {"instanceId":"codex","model":"gpt-5"} and nothing more.
ModelSelection model() { return ModelSelection{id<ProviderInstanceId>("codex"), "gpt-5", std::nullopt}; }

// The body is held by value, so a block can add p, change it and add it again without altering the
// earlier row.
struct EncodeCase {
  std::string name;
  EventBody body;
  std::string type;
  std::string payload;
};

std::vector<EncodeCase> encode_cases() {
  std::vector<EncodeCase> cases;

  // Both payload texts are the same bytes, so the stored type name alone tells an unarchive from
  // an unpin.
  cases.push_back({"an unarchive and an unpin store the same two members",
                   ThreadUnarchivedPayload{{id<ThreadId>("t1"), "u"}}, "thread.unarchived",
                   R"({"threadId":"t1","updatedAt":"u"})"});
  cases.push_back({"an unpin", ThreadUnpinnedPayload{{id<ThreadId>("t1"), "u"}}, "thread.unpinned",
                   R"({"threadId":"t1","updatedAt":"u"})"});

  {
    ProjectMetaUpdated p{.project_id = id<ProjectId>("p1"), .updated_at = "u"};
    cases.push_back({"a project change of nothing but the time", p, "project.meta-updated",
                     R"({"projectId":"p1","updatedAt":"u"})"});
    // Null here means "given as none" and is written as null, while the identity, still absent,
    // stays out of the text.
    p.default_model_selection = support::Tristate<ModelSelection>::null();
    // A set but empty list writes []; the unset one in the row before wrote no key.
    p.scripts = std::vector<ProjectScript>{};
    cases.push_back({"an explicit null model selection and an empty script list", p, "project.meta-updated",
                     R"({"projectId":"p1","defaultModelSelection":null,"scripts":[],"updatedAt":"u"})"});
  }
  {
    // An unset model selection is written as null in this record, whereas a project change leaves
    // the key out.
    ProjectCreated p{.project_id = id<ProjectId>("p1"), .title = "T", .workspace_root = "/w",
                     .created_at = "c", .updated_at = "u"};
    cases.push_back({"a project without identity or model", p, "project.created",
                     R"({"projectId":"p1","title":"T","workspaceRoot":"/w","defaultModelSelection":null,)"
                     R"("scripts":[],"createdAt":"c","updatedAt":"u"})"});
  }
  {
    // The two modes are not set here, so the expected "full-access" and "default" come from the
    // record's member defaults.
    ThreadCreated p{.thread_id = id<ThreadId>("t1"), .project_id = id<ProjectId>("p1"), .title = "T",
                    .model_selection = model(), .created_at = "c", .updated_at = "u"};
    p.origin = ThreadOrigin{.kind = "cli"};
    cases.push_back({"a thread without branch or worktree, with an origin of only a kind", p, "thread.created",
                     R"({"threadId":"t1","projectId":"p1","title":"T",)"
                     R"("modelSelection":{"instanceId":"codex","model":"gpt-5"},"runtimeMode":"full-access",)"
                     R"("interactionMode":"default","branch":null,"worktreePath":null,"createdAt":"c",)"
                     R"("updatedAt":"u","origin":{"kind":"cli"}})"});
  }
  {
    ThreadMetaUpdated p{.thread_id = id<ThreadId>("t1"), .updated_at = "u"};
    // False is a given value and must be written; a writer that tested the value instead of its
    // presence would drop the key.
    p.regenerate_title = false;
    p.title_regeneration = support::Tristate<ThreadTitleRegeneration>::null();
    p.branch = support::Tristate<std::string>::null();
    cases.push_back({"regenerate false, a cleared regeneration and an explicit null branch", p,
                     "thread.meta-updated",
                     R"({"threadId":"t1","regenerateTitle":false,"titleRegeneration":null,"branch":null,)"
                     R"("updatedAt":"u"})"});
  }
  {
    // The account key is written either way: null without an account, an object with one. Inside
    // that object an unset label leaves no key.
    ThreadQlixAccountSet p{.thread_id = id<ThreadId>("t1"), .updated_at = "u"};
    cases.push_back({"no account", p, "thread.qlix-account-set",
                     R"({"threadId":"t1","account":null,"updatedAt":"u"})"});
    p.account = QlixThreadAccount{.account_id = "a1"};
    cases.push_back({"an account without a label", p, "thread.qlix-account-set",
                     R"({"threadId":"t1","account":{"accountId":"a1"},"updatedAt":"u"})"});
  }
  {
    ThreadMessageSent p{.thread_id = id<ThreadId>("t1"), .message_id = id<MessageId>("m1"),
                        .text = "q\"b\\t\tu\x1f/\x7f\xc3\xa9", .created_at = "c", .updated_at = "u"};
    // An ordinary literal, not a raw one, because the expected text must contain the bytes 7F, C3
    // and A9 themselves.
    cases.push_back({"escaping, no attachments and no turn", p, "thread.message-sent",
                     "{\"threadId\":\"t1\",\"messageId\":\"m1\",\"role\":\"user\","
                     "\"text\":\"q\\\"b\\\\t\\tu\\u001f/\x7f\xc3\xa9\",\"turnId\":null,\"streaming\":false,"
                     "\"createdAt\":\"c\",\"updatedAt\":\"u\"}"});
    p.text = "";
    // 10 * 1024 * 1024 = 10485760, written as a plain integer. The "type":"image" member is not
    // among the four values given; the writer supplies it.
    p.attachments = std::vector<ChatAttachment>{{"i1", "a.png", "image/png", 10'485'760}};
    cases.push_back({"a 10 MiB attachment", p, "thread.message-sent",
                     R"({"threadId":"t1","messageId":"m1","role":"user","text":"","attachments":[)"
                     R"({"type":"image","id":"i1","name":"a.png","mimeType":"image/png","sizeBytes":10485760}],)"
                     R"("turnId":null,"streaming":false,"createdAt":"c","updatedAt":"u"})"});
  }
  // An empty turn leaves the key out here, while a sent message writes "turnId":null.
  cases.push_back({"an interrupt without a turn", ThreadTurnInterruptRequested{id<ThreadId>("t1"), {}, "c"},
                   "thread.turn-interrupt-requested", R"({"threadId":"t1","createdAt":"c"})"});
  {
    ThreadUserInputResponseRequested p{.thread_id = id<ThreadId>("t1"), .request_id = id<ApprovalRequestId>("r1"),
                                       .created_at = "c"};
    cases.push_back({"no answers", p, "thread.user-input-response-requested",
                     R"({"threadId":"t1","requestId":"r1","answers":{},"createdAt":"c"})"});
    // The source has z before a, and the answers are added b before a; the text must sort object
    // keys at both levels but keep the array's order.
    p.answers.emplace("b", make_json_value(support::Json::parse(R"({"z":1,"a":[true,null]})")));
    p.answers.emplace("a", make_json_value(support::Json("x")));
    cases.push_back({"answers keyed b then a, nested members in key order", p, "thread.user-input-response-requested",
                     R"({"threadId":"t1","requestId":"r1","answers":{"a":"x","b":{"a":[true,null],"z":1}},)"
                     R"("createdAt":"c"})"});
  }
  // Zero is a real count and must not be treated as unset.
  cases.push_back({"a revert to turn 0", ThreadReverted{id<ThreadId>("t1"), 0}, "thread.reverted",
                   R"({"threadId":"t1","turnCount":0})"});
  {
    // The thread id is stored twice, beside the session and inside it, so both are set.
    ThreadSessionSet p{.thread_id = id<ThreadId>("t1")};
    p.session.thread_id = id<ThreadId>("t1");
    p.session.updated_at = "u";
    cases.push_back({"a session without provider, turn or error", p, "thread.session-set",
                     R"({"threadId":"t1","session":{"threadId":"t1","status":"idle","providerName":null,)"
                     R"("runtimeMode":"full-access","activeTurnId":null,"lastError":null,"updatedAt":"u"}})"});
  }
  {
    // An unset turn is written as null but an unset sequence is left out, though both belong to
    // the same activity.
    ThreadActivityAppended p{.thread_id = id<ThreadId>("t1")};
    p.activity.id = id<EventId>("e1");
    p.activity.kind = "tool.started";
    p.activity.summary = "s";
    p.activity.created_at = "c";
    p.activity.payload = make_json_value(support::Json::parse(R"({"b":1,"a":2})"));
    cases.push_back({"an activity outside a turn without a sequence", p, "thread.activity-appended",
                     R"({"threadId":"t1","activity":{"id":"e1","tone":"info","kind":"tool.started",)"
                     R"("summary":"s","payload":{"a":2,"b":1},"turnId":null,"createdAt":"c"}})"});
  }
  return cases;
}

TEST(EventPayloadEncoding, WritesEachMemberAsItsRecordSays) {
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace names
  // the failing row.
  for (const auto& c : encode_cases()) {
    SCOPED_TRACE(c.name);
    const auto stored = event_body_to_json(c.body);
    EXPECT_EQ(stored.type, c.type);
    EXPECT_EQ(stored.payload, c.payload);
  }
}

}  // namespace
}  // namespace kavri::store
