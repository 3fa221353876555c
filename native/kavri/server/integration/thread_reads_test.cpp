/*
 * Calls the list, detail and history methods by name on a test state and checks their JSON answers
 * and errors. The fixture first creates project p1 with command id c1, and each test adds threads
 * through public commands under ids of its own. Sessions and activities go in as internal commands
 * that are fixed to thread t1, so a test has to create t1 before it uses those helpers. The
 * comparison behind the list order is tested apart, on bare thread values without any state.
 */
#include <gtest/gtest.h>

#include <string>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/server/integration/api_error.hpp"
#include "kavri/server/integration/api_methods.hpp"
#include "kavri/server/integration/models_test_support.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/runtime_port.hpp"

namespace kavri::server::integration {
// Named: the test files of this folder share unity batches.
namespace thread_reads_test {

using support::Json;
namespace c = contracts;

// The arguments are pasted into the JSON text unescaped, so they must hold no quotes or
// backslashes.
std::string thread_create(std::string_view command, std::string_view thread, std::string_view project,
                          std::string_view created_at) {
  return R"({"type":"thread.create","commandId":")" + std::string(command) + R"(","threadId":")" + std::string(thread) +
         R"(","projectId":")" + std::string(project) +
         R"(","title":"T","modelSelection":{"instanceId":"claudeAgent","model":"claude-opus-4-6"},)"
         R"("runtimeMode":"full-access","interactionMode":"default","branch":null,"worktreePath":null,"createdAt":")" +
         std::string(created_at) + R"("})";
}

class ThreadReadsTest : public ::testing::Test {
 protected:
  // A failed assertion here makes the framework skip the test body, so no test runs without its
  // project.
  void SetUp() override {
    ASSERT_TRUE(call("orchestration.dispatchCommand",
                     R"({"type":"project.create","commandId":"c1","projectId":"p1","title":"P",)"
                     R"("workspaceRoot":"/work/p","createdAt":"2026-02-01T00:00:00.000Z"})"));
  }
  // The two text overloads keep JSON source from matching the Json one, where a string would
  // become a JSON string value and not the object written in it.
  methods::MethodResult call(std::string method, const char* params) { return env_.call(std::move(method), params); }
  methods::MethodResult call(std::string method, const std::string& params) {
    return env_.call(std::move(method), params.c_str());
  }
  methods::MethodResult call(std::string method, const Json& params) { return env_.call_value(std::move(method), params); }

  // The dispatch returns an optional error, so no value means success. ASSERT leaves this helper
  // only; the calling test goes on after a failure.
  void internal(c::InternalCommand command) {
    ASSERT_EQ(dispatch_internal_via_port(env_.state()->runtime, command), std::nullopt);
  }
  // Each status names u1 as the active turn, the idle one too, and `activity` files its entries
  // under the same turn.
  void session(std::string command, c::OrchestrationSessionStatus status) {
    c::ThreadSessionSetCommand set;
    set.command_id = c::CommandId::trusted(std::move(command));
    set.thread_id = c::ThreadId::trusted("t1");
    set.session.thread_id = set.thread_id;
    set.session.status = status;
    set.session.active_turn_id = c::TurnId::trusted("u1");
    set.created_at = "2026-02-01T00:01:00.000Z";
    internal(set);
  }
  void activity(std::string command, std::string kind, Json payload) {
    c::ThreadActivityAppendCommand append;
    // Copied, not moved, because the activity id is built from it just below: command a1 gives
    // activity a-a1.
    append.command_id = c::CommandId::trusted(command);
    append.thread_id = c::ThreadId::trusted("t1");
    append.activity.id = c::EventId::trusted("a-" + command);
    append.activity.kind = std::move(kind);
    append.activity.tone = c::OrchestrationThreadActivityTone::Approval;
    append.activity.summary = "s";
    append.activity.payload = c::make_json_value(std::move(payload));
    append.activity.turn_id = c::TurnId::trusted("u1");
    append.activity.created_at = "2026-02-01T00:01:00.000Z";
    append.created_at = "2026-02-01T00:01:00.000Z";
    internal(append);
  }

  // Declared before the state, so the fixed models are in place when it is built and are destroyed
  // after it.
  testing::FixedModels models_;
  methods::testing::MethodsTestState env_;
};

// The threads are created in the order oldest, newest, middle, so neither creation order nor its
// reverse gives the expected list. td has the latest date and would come first if deleted threads
// were not left out.
TEST_F(ThreadReadsTest, ListThreadsNewestFirstWithoutDeletedOnes) {
  ASSERT_TRUE(call("orchestration.dispatchCommand", thread_create("c2", "ta", "p1", "2026-02-01T00:00:00.000Z")));
  ASSERT_TRUE(call("orchestration.dispatchCommand", thread_create("c3", "tb", "p1", "2026-02-03T00:00:00.000Z")));
  ASSERT_TRUE(call("orchestration.dispatchCommand", thread_create("c4", "tc", "p1", "2026-02-02T00:00:00.000Z")));
  ASSERT_TRUE(call("orchestration.dispatchCommand", thread_create("c5", "td", "p1", "2026-02-04T00:00:00.000Z")));
  ASSERT_TRUE(call("orchestration.dispatchCommand", R"({"type":"thread.delete","commandId":"c6","threadId":"td"})"));
  auto listed = call("integration.listThreads", Json{{"projectId", "p1"}});
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<std::string> ids;
  for (const auto& entry : (*listed)["threads"]) ids.push_back(entry["threadId"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"tb", "tc", "ta"}));

  struct Case {
    Json params;
    RpcError error;
  };
  // The id with spaces around it shows that it is compared as sent: it is not blank, so the
  // refusal is "not found" and not "invalid".
  const Case refusals[] = {
      {Json{{"projectId", " "}}, invalid_request_error("projectId must not be empty")},
      {Json{{"projectId", " p1 "}}, project_not_found_error()},
      {Json{{"projectId", "nope"}}, project_not_found_error()},
  };
  for (const auto& r : refusals) {
    auto result = call("integration.listThreads", r.params);
    ASSERT_FALSE(result) << r.params.dump();
    EXPECT_EQ(result.error(), r.error) << r.params.dump();
  }
}

TEST(ThreadListOrder, UpdatedThenCreatedThenId) {
  // The "x" used as a creation time does not parse, so two of them tie and leave the decision to
  // another field.
  auto thread = [](std::string id, std::string updated, std::string created) {
    c::OrchestrationThread t;
    t.id = c::ThreadId::trusted(std::move(id));
    t.updated_at = std::move(updated);
    t.created_at = std::move(created);
    return t;
  };
  struct Case {
    const char* name;
    c::OrchestrationThread first;
    c::OrchestrationThread second;
  };
  // In the first three pairs the ids run against the expected order, so they pass only if the
  // times decide first. In the fourth, 0.1 ms and 0.9 ms past the second both become millisecond
  // 0, and the id breaks the tie.
  const Case cases[] = {
      {"later updatedAt", thread("b", "2026-02-02T00:00:00Z", "x"), thread("a", "2026-02-01T00:00:00Z", "x")},
      {"a time before no time", thread("b", "2026-02-01T00:00:00Z", "x"), thread("a", "garbage", "x")},
      {"same update, later creation", thread("b", "2026-02-01T00:00:00Z", "2026-01-02T00:00:00Z"),
       thread("a", "2026-02-01T00:00:00Z", "2026-01-01T00:00:00Z")},
      {"same millisecond, smaller id", thread("a", "2026-02-01T00:00:00.0001Z", "x"),
       thread("b", "2026-02-01T00:00:00.0009Z", "x")},
      {"both unparsable, smaller id", thread("a", "?", "?"), thread("b", "!", "!")},
  };
  // Checking both directions catches a comparison that says yes for either order, which a sort
  // could not work with.
  for (const auto& c : cases) {
    EXPECT_TRUE(thread_listed_before(c.first, c.second)) << c.name;
    EXPECT_FALSE(thread_listed_before(c.second, c.first)) << c.name;
  }
}

TEST_F(ThreadReadsTest, GetThreadListsItsOpenRequests) {
  ASSERT_TRUE(call("orchestration.dispatchCommand", thread_create("c2", "t1", "p1", "2026-02-01T00:00:00.000Z")));
  session("s1", c::OrchestrationSessionStatus::Running);
  activity("a1", "approval.requested",
           Json{{"requestId", "r1"}, {"requestKind", "command"}, {"detail", "npm test in /work/p/app"}});
  auto got = call("integration.getThread", Json{{"threadId", "t1"}});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)["thread"]["threadId"], "t1");
  // Fatal, because the next lines index the first entry.
  ASSERT_EQ((*got)["pending"].size(), 1u);
  EXPECT_EQ((*got)["pending"][0]["requestId"], "r1");
  EXPECT_EQ((*got)["pending"][0]["type"], "approval");

  auto missing = call("integration.getThread", Json{{"threadId", "nope"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), thread_not_found_error());
  // Goes through the history method on purpose: both methods read the thread id with the same
  // parser and must refuse a blank one.
  auto blank = call("integration.threadHistory", Json{{"threadId", " "}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), invalid_request_error("threadId must not be empty"));
}

// Six commands, counting the project's, bring the log to sequence 6. Four of them concern t1 and
// turn into the seven items expected below.
TEST_F(ThreadReadsTest, ThreadHistoryWindow) {
  ASSERT_TRUE(call("orchestration.dispatchCommand", thread_create("c2", "t1", "p1", "2026-02-01T00:00:00.000Z")));
  session("s1", c::OrchestrationSessionStatus::Running);
  activity("a1", "approval.requested", Json{{"requestId", "r1"}, {"requestKind", "command"}, {"detail", "x"}});
  // Going idle while r1 is still open is what ends the request and the turn: no command here
  // resolves the approval, yet the history lists it as resolved.
  session("s2", c::OrchestrationSessionStatus::Idle);
  // another thread's events move the head but not the history
  ASSERT_TRUE(call("orchestration.dispatchCommand", thread_create("c3", "t2", "p1", "2026-02-01T00:00:00.000Z")));

  auto whole = call("integration.threadHistory", Json{{"threadId", "t1"}});
  ASSERT_TRUE(whole) << whole.error().message;
  std::vector<std::string> types;
  for (const auto& item : (*whole)["events"]) {
    types.push_back(item["type"]);
    // A client that goes on from the answer's cursor must not be sent a listed item again, so no
    // item may lie beyond it.
    EXPECT_LE(item["cursor"].get<std::uint64_t>(), (*whole)["cursor"].get<std::uint64_t>());
  }
  EXPECT_EQ(types, (std::vector<std::string>{"thread.created", "status", "approval.requested", "status",
                                             "approval.resolved", "turn.completed", "status"}));
  EXPECT_EQ((*whole)["truncated"], false);
  EXPECT_EQ((*whole)["cursor"], 6) << "the head of the whole log";

  // With room for one item the history still begins with thread.created, and `truncated` tells the
  // client that others were left out.
  auto one = call("integration.threadHistory", Json{{"threadId", "t1"}, {"limit", 1}});
  ASSERT_TRUE(one);
  ASSERT_EQ((*one)["events"].size(), 1u);
  EXPECT_EQ((*one)["events"][0]["type"], "thread.created");
  EXPECT_EQ((*one)["truncated"], true);
}

TEST_F(ThreadReadsTest, HistoryMessageLengthIsAtLeastFiveHundred) {
  ASSERT_TRUE(call("orchestration.dispatchCommand", thread_create("c2", "t1", "p1", "2026-02-01T00:00:00.000Z")));
  std::string text;
  // Ten lines of 24 characters and thirty of 25 make 990 in all: too long for one part of 500,
  // short enough for two.
  for (int line = 0; line < 40; ++line) text += "line " + std::to_string(line) + " of a long answer\n";  // ~900 chars
  // The delta brings the text and the command after it completes the message. Both must name m1,
  // since the check below looks for the completed item.
  c::ThreadMessageAssistantDeltaCommand delta;
  delta.command_id = c::CommandId::trusted("d1");
  delta.thread_id = c::ThreadId::trusted("t1");
  delta.message_id = c::MessageId::trusted("m1");
  delta.delta = text;
  delta.created_at = "2026-02-01T00:01:00.000Z";
  ASSERT_EQ(dispatch_via_port(env_.state()->runtime, delta), std::nullopt);
  c::ThreadMessageAssistantCompleteCommand complete;
  complete.command_id = c::CommandId::trusted("d2");
  complete.thread_id = c::ThreadId::trusted("t1");
  complete.message_id = c::MessageId::trusted("m1");
  complete.created_at = "2026-02-01T00:01:01.000Z";
  ASSERT_EQ(dispatch_via_port(env_.state()->runtime, complete), std::nullopt);

  // Takes Json so that null can be passed as a length. It returns 0 when no completed message is
  // found.
  auto parts_at = [&](Json length) {
    auto history = call("integration.threadHistory", Json{{"threadId", "t1"}, {"maxMessageLength", length}});
    EXPECT_TRUE(history);
    for (const auto& item : (*history)["events"])
      if (item["type"] == "message.completed") return item["parts"].size();
    return std::size_t{0};
  };
  // A length of 10 is raised to 500. Equality alone would also hold for two zeros, so the next
  // line pins the number of parts.
  EXPECT_EQ(parts_at(10), parts_at(500));
  EXPECT_EQ(parts_at(10), 2u);
  // Null stands for no length given; the default has room for the whole text in one part.
  EXPECT_EQ(parts_at(nullptr), 1u);
}

}  // namespace thread_reads_test
}  // namespace kavri::server::integration
