/*
 * Exercises the integration methods by name against a test server state that holds one project,
 * p1, and one thread, t1. Calls go through the same entry point as other RPC methods, while
 * session state and activity logs are written straight into the read model. The tests compare the
 * snapshot sequence before and after a call to tell whether a command really wrote an event. This
 * works because set_session leaves the sequence alone. Errors are mostly compared whole, so code,
 * message and details all have to match.
 */
#include "kavri/server/integration/api_call.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kavri/contracts/encode/values.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/runtime_port.hpp"

namespace kavri::server::integration {
namespace {

using support::Json;
namespace c = contracts;

// Builds the expected error, with the API's own code word as the single entry of its details.
RpcError api_error(RpcErrorCode code, std::string_view api_code, std::string message) {
  return RpcError{code, std::move(message), Json{{"code", std::string(api_code)}}};
}

class IntegrationCallTest : public ::testing::Test {
 protected:
  // The project has to exist before the thread that names it. ASSERT_TRUE stops the setup at the
  // first refusal, so a test does not go on without its thread.
  void SetUp() override {
    ASSERT_TRUE(env_.call("orchestration.dispatchCommand",
                          R"({"type":"project.create","commandId":"c1","projectId":"p1","title":"P",)"
                          R"("workspaceRoot":"/work/p","createdAt":"2026-02-01T00:00:00.000Z"})"));
    ASSERT_TRUE(env_.call("orchestration.dispatchCommand",
                          R"({"type":"thread.create","commandId":"c2","threadId":"t1","projectId":"p1","title":"T",)"
                          R"("modelSelection":{"instanceId":"claudeAgent","model":"claude-opus-4-6"},)"
                          R"("runtimeMode":"full-access","interactionMode":"default","branch":null,)"
                          R"("worktreePath":null,"createdAt":"2026-02-01T00:00:00.000Z"})"));
  }

  methods::MethodResult call(std::string method, std::string_view params) { return env_.call(std::move(method), params); }

  // Unchanged between two reads means that no event was recorded, which is how the tests prove
  // that a repeated call sent nothing.
  std::uint64_t sequence() const {
    return env_.state()->runtime.engine->with([](const CommandEngine& e) { return e.read_model.snapshot_sequence; });
  }
  // Returns a copy made inside the engine's callback, so a test can inspect it after the callback
  // has ended. It is a picture of that moment; call it again after a change.
  c::OrchestrationThread thread() const {
    return env_.state()->runtime.engine->with([](const CommandEngine& e) { return *core::find_thread(e.read_model, "t1"); });
  }
  // Puts the thread in a live session (or another status) with the given log, as the provider would.
  void set_session(c::OrchestrationSessionStatus status, std::vector<std::pair<std::string, Json>> log = {}) {
    // Edits the read model directly, without a command, so the snapshot sequence stays as it was.
    // The thread t1 must exist, since the pointer found is used unchecked.
    env_.state()->runtime.engine->with([&](CommandEngine& e) {
      auto* t = core::find_thread(e.read_model, "t1");
      c::OrchestrationSession session;
      session.thread_id = t->id;
      session.status = status;
      session.active_turn_id = c::TurnId::trusted("turn-1");
      t->session = session;
      // Entries are added to the log, not put in place of it. A test that calls this twice builds
      // on the earlier activities, and the ids go on from the current size: act-0, then act-1.
      for (auto& [kind, payload] : log) {
        c::OrchestrationThreadActivity a;
        a.id = c::EventId::trusted("act-" + std::to_string(t->activities.size()));
        a.kind = kind;
        a.payload = c::make_json_value(payload);
        a.turn_id = c::TurnId::trusted("turn-1");
        t->activities.push_back(std::move(a));
      }
    });
  }

  methods::testing::MethodsTestState env_;
};

TEST_F(IntegrationCallTest, NamesThatMatchNoMethodExactlyAreUnknown) {
  // Covers wrong case, a name cut short, a name that is not in the table and the bare prefix, so
  // neither prefix matching nor case folding could pass.
  for (const char* name : {"integration.getthread", "integration.getThrea", "integration.subscribe", "integration."}) {
    auto result = call(name, "{}");
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), RpcError::unknown_method(name));
    EXPECT_EQ(result.error().details, std::nullopt);
  }
}

TEST_F(IntegrationCallTest, ParamsAreDecodedBeforeTheMethodRuns) {
  // Null params fail in the decoder, whose message names the missing field. The blank id further
  // down gets through the decoder and is refused by the method, with a different message.
  auto missing = call("integration.getThread", "null");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), api_error(RpcErrorCode::invalid_params, "invalid_request",
                                       "Invalid request: missing field `threadId`"));
  // Decoded: the positional form reaches the method.
  auto positional = call("integration.getThread", R"(["t1"])");
  // A JSON array fills the record by position, so ["t1"] stands for {"threadId":"t1"}.
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ((*positional)["thread"]["threadId"], "t1");
  // Params that are not read never fail.
  for (const char* params : {R"("anything")", "7", R"({"anything":1})"}) {
    auto unread = call("integration.listProjects", params);
    ASSERT_TRUE(unread) << params;
    // The one project is the p1 created in SetUp.
    EXPECT_EQ((*unread)["projects"].size(), 1u) << params;
  }
  // Positional control params run the method: a blank thread id is its own refusal.
  auto blank = call("integration.interrupt", R"(["   "])");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), api_error(RpcErrorCode::invalid_params, "invalid_request", "threadId must not be empty"));
  // An id that is well formed but unknown is not_found, unlike the blank id, which is
  // invalid_params.
  auto absent = call("integration.closeThread", R"({"threadId":"nope"})");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), api_error(RpcErrorCode::not_found, "not_found", "Thread not found."));
}

TEST_F(IntegrationCallTest, ApprovalAnswersAreCheckedAndRepeatsSendNothingNew) {
  // The decision word is case-sensitive, and it is checked before the request is looked up: r1 is
  // not open yet, but the error is about the word.
  auto wrong = call("integration.respondApproval", R"({"threadId":"t1","requestId":"r1","decision":"Accept"})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), api_error(RpcErrorCode::invalid_params, "invalid_request",
                                     "decision must be one of accept, acceptForSession, decline, cancel."));
  auto none = call("integration.respondApproval", R"({"threadId":"t1","requestId":"r1","decision":"accept"})");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), api_error(RpcErrorCode::not_found, "not_found",
                                    "There is no open approval r1 on this thread. It was answered, or the turn "
                                    "that asked it ended."));

  set_session(c::OrchestrationSessionStatus::Running, {{"approval.requested", {{"requestId", "r1"}}}});
  // Read after the session is in place, as the base for the counts that follow.
  const auto before = sequence();
  // The spaces around the request id and the decision are deliberate: both values are trimmed
  // before they are used.
  const std::string answer = R"({"threadId":"t1","requestId":" r1 ","decision":" accept "})";
  auto first = call("integration.respondApproval", answer);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, Json::object());
  auto second = call("integration.respondApproval", answer);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, Json::object());
  // Two successful calls but one new event: the second call arrives at the same command id as the
  // first.
  EXPECT_EQ(sequence(), before + 1) << "the repeated command id is answered from its receipt";

  // Once resolved, the same decision is a retry; another decision names the closed request.
  set_session(c::OrchestrationSessionStatus::Running,
              {{"approval.resolved", {{"requestId", "r1"}, {"decision", "accept"}}}});
  // The log now holds the request and its resolution, so no approval is open. The answer still
  // succeeds because its decision equals the recorded one.
  EXPECT_EQ(call("integration.respondApproval", answer), Json::object());
  EXPECT_EQ(sequence(), before + 1);
  auto other = call("integration.respondApproval", R"({"threadId":"t1","requestId":"r1","decision":"decline"})");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, RpcErrorCode::not_found);
}

TEST_F(IntegrationCallTest, QuestionAnswersAreCheckedSentOnceAndRepeatsSendNothingNew) {
  // Reduces a call to its error message, or to "answered" on success, so an unexpected success
  // shows up as a readable mismatch.
  const auto refused = [&](std::string_view params) {
    auto result = call("integration.answerQuestion", params);
    return result ? std::string("answered") : result.error().message;
  };
  // These cases leave one thing wrong at a time: a blank id, no answers, empty answers, both forms
  // at once, an empty short form and finally a valid answer to a question that is not open.
  EXPECT_EQ(refused(R"({"threadId":"t1","requestId":"  "})"), "requestId must not be empty");
  EXPECT_EQ(refused(R"({"threadId":"t1","requestId":"q1"})"), "answers is required");
  EXPECT_EQ(refused(R"({"threadId":"t1","requestId":"q1","answers":{}})"), "answers must not be empty");
  EXPECT_EQ(refused(R"({"threadId":"t1","requestId":"q1","answers":{"c":"Red"},"text":"x"})"),
            "Give either answers, or choices and text, not both.");
  EXPECT_EQ(refused(R"({"threadId":"t1","requestId":"q1","choices":[],"text":" "})"), "choices or text must not be empty");
  EXPECT_EQ(refused(R"({"threadId":"t1","requestId":"q1","text":"Red"})"),
            "There is no open question q1 on this thread. It was answered, or the turn that asked it ended.");

  // One question with the id "color" and two labels. The short form depends on there being a
  // single question, as it does not name one.
  const Json asked = {{"requestId", "q1"},
                      {"questions", Json::array({{{"id", "color"},
                                                  {"question", "Which colour?"},
                                                  {"options", Json::array({{{"label", "Red"}}, {{"label", "Blue"}}})}}})}};
  set_session(c::OrchestrationSessionStatus::Running, {{"user-input.requested", asked}});
  // The keys of answers are question ids, so "shape" is refused although "Red" is a valid label.
  EXPECT_EQ(refused(R"({"threadId":"t1","requestId":"q1","answers":{"shape":"Red"}})"),
            "answers names an unknown question: shape");
  const auto before = sequence();
  // The short form: one chosen label for the request's single question.
  const std::string answer = R"({"threadId":"t1","requestId":" q1 ","choices":["Red"]})";
  auto first = call("integration.answerQuestion", answer);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, Json::object());
  ASSERT_EQ(sequence(), before + 1);
  // Reads the events after the earlier sequence. The limit of 10 leaves room for extra events, so
  // the size check would notice them.
  auto page = fetch_thread_events_after(env_.state()->runtime, "t1", static_cast<std::int64_t>(before), 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->events.size(), 1u);
  const Json sent = contracts::encode_event_value(page->events.front());
  EXPECT_EQ(sent["payload"]["requestId"], "q1");
  // The choice ["Red"] has been turned into the long form, keyed by the id of the question.
  EXPECT_EQ(sent["payload"]["answers"], (Json{{"color", "Red"}}));
  // The id starts with the thread and the trimmed request id. The rest is left unchecked.
  EXPECT_TRUE(sent["commandId"].get<std::string>().starts_with("api:input:t1:q1:")) << sent["commandId"];
  // The same answers again make the same command, answered from its receipt.
  EXPECT_EQ(call("integration.answerQuestion", R"({"threadId":"t1","requestId":"q1","answers":{"color":" Red "}})"),
            Json::object());
  // The long form with " Red " is trimmed to the same answers as the short form, so the sequence
  // does not move.
  EXPECT_EQ(sequence(), before + 1);

  // Once resolved, the same answers are a retry; other answers name the closed question.
  set_session(c::OrchestrationSessionStatus::Running, {{"user-input.resolved", {{"requestId", "q1"}, {"answers", {{"color", "Red"}}}}}});
  EXPECT_EQ(call("integration.answerQuestion", answer), Json::object());
  EXPECT_EQ(sequence(), before + 1);
  // A different answer to a closed question gets the same message as a question that was never
  // open.
  EXPECT_EQ(refused(R"({"threadId":"t1","requestId":"q1","text":"Blue"})"),
            "There is no open question q1 on this thread. It was answered, or the turn that asked it ended.");
}

TEST_F(IntegrationCallTest, SettleRefusesABusyThreadAndSettlesOnce) {
  // The session is running and an approval is open, so both refusals could apply. The open
  // approval is the one reported.
  set_session(c::OrchestrationSessionStatus::Running, {{"approval.requested", {{"requestId", "r1"}}}});
  auto waiting = call("integration.settleThread", R"({"threadId":"t1"})");
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error(), api_error(RpcErrorCode::rejected, "thread_busy",
                                       "The thread is waiting on an approval or a question. Answer it first, then "
                                       "settle it."));
  // The resolution is added after the request, which closes r1. Only the running session is left
  // to block the settling, hence the other message.
  set_session(c::OrchestrationSessionStatus::Running, {{"approval.resolved", {{"requestId", "r1"}}}});
  auto working = call("integration.settleThread", R"({"threadId":"t1"})");
  ASSERT_FALSE(working);
  EXPECT_EQ(working.error(), api_error(RpcErrorCode::rejected, "thread_busy",
                                       "The thread is working. Interrupt it or wait for the turn to finish, then "
                                       "settle it."));

  // The helper still sets an active turn id here, so it is the stopped status that lets the thread
  // settle.
  set_session(c::OrchestrationSessionStatus::Stopped);
  const auto before = sequence();
  EXPECT_EQ(call("integration.settleThread", R"({"threadId":"t1"})"), (Json{{"settled", true}}));
  // Asks that something was written, without fixing how many events settling takes.
  EXPECT_GT(sequence(), before);
  const auto settled = sequence();
  EXPECT_EQ(call("integration.settleThread", R"(["t1"])"), (Json{{"settled", true}}));
  EXPECT_EQ(sequence(), settled) << "an already settled thread is not settled again";

  EXPECT_EQ(call("integration.unsettleThread", R"({"threadId":"t1"})"), (Json{{"settled", false}}));
  // Unsettling leaves an explicit Active override on the thread, and the second call finds it and
  // writes nothing.
  EXPECT_EQ(thread().settled_override, c::SettledOverride::Active);
  const auto active = sequence();
  EXPECT_EQ(call("integration.unsettleThread", R"({"threadId":"t1"})"), (Json{{"settled", false}}));
  EXPECT_EQ(sequence(), active);
}

TEST_F(IntegrationCallTest, CloseArchivesOnceAndInterruptAlwaysSends) {
  const auto before = sequence();
  // No session has been set on the thread here, and the interrupt is still accepted and recorded.
  EXPECT_EQ(call("integration.interrupt", R"({"threadId":"t1"})"), Json::object());
  EXPECT_EQ(call("integration.interrupt", R"({"threadId":"t1"})"), Json::object());
  EXPECT_EQ(sequence(), before + 2) << "each interrupt has a new command id";

  EXPECT_EQ(call("integration.closeThread", R"({"threadId":"t1"})"), Json::object());
  EXPECT_TRUE(thread().archived_at.has_value());
  const auto archived = sequence();
  // Closing an archived thread succeeds without sending a command, in contrast to the repeated
  // interrupt above.
  EXPECT_EQ(call("integration.closeThread", R"({"threadId":"t1"})"), Json::object());
  EXPECT_EQ(sequence(), archived);
}

TEST_F(IntegrationCallTest, ARefusedCommandComesBackAsAServerError) {
  EXPECT_EQ(call("integration.closeThread", R"({"threadId":"t1"})"), Json::object());
  // Calling closeThread again would succeed quietly, so the archive command is dispatched directly
  // to reach the refusal itself.
  Json archive_again = {{"type", "thread.archive"}, {"commandId", "api:close:again"}, {"threadId", "t1"}};
  auto refused = methods::testing::run_call(run_dispatch_command(env_.state(), archive_again));
  ASSERT_FALSE(refused);
  // The refusal keeps its own code and message, while the details gain the code word
  // "server_error".
  EXPECT_EQ(refused.error().code, RpcErrorCode::rejected);
  EXPECT_NE(refused.error().message.find("already archived"), std::string::npos) << refused.error().message;
  EXPECT_EQ(refused.error().details, (Json{{"code", "server_error"}}));
}

}  // namespace
}  // namespace kavri::server::integration
