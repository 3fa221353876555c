/*
 * Drives the integration.createThread, integration.sendMessage and integration.models methods
 * through an in-process server state and checks both sides of each call. One side is the reply or
 * error the caller gets; the other is what the engine's read model and the stored events hold
 * afterwards. The fixture first creates project p1, so a test can start threads in it at once, and
 * most tests work on thread t1. Event counts show whether a call really started a turn or merely
 * answered a retry.
 */
#include <gtest/gtest.h>

#include <string>

#include "kavri/contracts/encode/values.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/integration/models_test_support.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/runtime_port.hpp"

namespace kavri::server::integration {
// Named: the test files of this folder share unity batches.
namespace thread_start_test {

using support::Json;
namespace c = contracts;

// Builds a complete expected error. The API code sits in the data object under "code", so
// comparing with == checks the RPC code, the message and the API code together.
RpcError api_error(RpcErrorCode code, std::string_view api_code, std::string message) {
  return RpcError{code, std::move(message), Json{{"code", std::string(api_code)}}};
}

// Keeps one server state per test. Commands go in through call(), while thread() and events() read
// the engine and the event store directly, so the checks do not rest on the replies alone.
class ThreadStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs without project p1.
    ASSERT_TRUE(call("orchestration.dispatchCommand",
                     R"({"type":"project.create","commandId":"c1","projectId":"p1","title":"P",)"
                     R"("workspaceRoot":"/work/p","createdAt":"2026-02-01T00:00:00.000Z"})"));
  }

  // A string literal picks this overload, since turning an array into a pointer ranks above
  // building a Json value. The text therefore reaches env_.call as raw JSON.
  methods::MethodResult call(std::string method, const char* params) { return env_.call(std::move(method), params); }
  methods::MethodResult call(std::string method, const Json& params) { return env_.call_value(std::move(method), params); }

  // Valid createThread parameters with single keys replaced or added: create({{"text", "other"}})
  // changes the text and keeps the other three. The padding around the default text lets tests
  // tell the stored text from the trimmed title.
  Json create(Json extra = Json::object()) {
    Json params = {{"threadId", "t1"}, {"projectId", "p1"}, {"text", "  fix the build  "}, {"clientMessageId", "m1"}};
    params.update(extra);
    return params;
  }

  // Returns a copy made inside engine->with, so the result stays usable after the callback ends
  // and does not follow later changes. Call it again to see a newer state.
  std::optional<c::OrchestrationThread> thread(std::string_view id = "t1") const {
    return env_.state()->runtime.engine->with([&](const CommandEngine& e) -> std::optional<c::OrchestrationThread> {
      const auto* t = core::find_thread(e.read_model, id);
      return t ? std::optional(*t) : std::nullopt;
    });
  }
  // The stored events of the given type.
  std::vector<Json> events(std::string_view type) const {
    auto all = fetch_events_after(env_.state()->runtime, 0, 100'000);
    std::vector<Json> found;
    for (const auto& event : *all) {
      // The filter runs on the encoded event, so tests name types and fields as they appear in
      // JSON.
      Json value = c::encode_event_value(event);
      if (value["type"] == type) found.push_back(std::move(value));
    }
    return found;
  }
  // Gives t1 a new session with any status, not just a working one. It writes to the read model
  // directly and dispatches no command, so event counts stay as they were. Thread t1 must exist
  // before the call, because the lookup result is used unchecked.
  void set_working(c::OrchestrationSessionStatus status) {
    env_.state()->runtime.engine->with([&](CommandEngine& e) {
      auto* t = core::find_thread(e.read_model, "t1");
      c::OrchestrationSession session;
      session.thread_id = t->id;
      session.status = status;
      t->session = session;
    });
  }

  // Declared before env_, so it is constructed first and destroyed after it.
  testing::FixedModels models_;
  methods::testing::MethodsTestState env_;
};

TEST_F(ThreadStartTest, CreateThreadStartsOneTurnAndARetryFindsIt) {
  auto created = call("integration.createThread", create());
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ((*created)["messageId"], "api:m1");
  const Json view = (*created)["thread"];
  // The two times and the status are copied from the reply itself, so their values are not pinned
  // here. The rest is exact, and an extra key would fail the comparison.
  EXPECT_EQ(view, (Json{{"context", nullptr},
                        {"createdAt", view["createdAt"]},
                        {"effort", "high"},
                        {"model", "claude-opus-4-6"},
                        {"origin", "tamberlyn"},
                        {"projectId", "p1"},
                        {"settled", false},
                        {"status", view["status"]},
                        {"threadId", "t1"},
                        {"title", "fix the build"},
                        {"updatedAt", view["updatedAt"]}}));
  auto stored = thread();
  ASSERT_TRUE(stored);
  // The origin holds the client's id as sent, "m1", while the message id carries the "api:"
  // prefix.
  EXPECT_EQ(stored->origin, (c::ThreadOrigin{"tamberlyn", std::nullopt, "m1"}));
  ASSERT_EQ(stored->messages.size(), 1u);
  EXPECT_EQ(stored->messages[0].id.view(), "api:m1");
  EXPECT_EQ(stored->messages[0].text, "  fix the build  ");  // as sent
  ASSERT_EQ(events("thread.turn-start-requested").size(), 1u);
  // The command id joins the message id and the thread id: "api:m1" and "t1" give "api:m1:t1".
  EXPECT_EQ(events("thread.turn-start-requested")[0]["commandId"], "api:m1:t1");

  // The retry answers the same thread and message, whatever else it says, and sends nothing.
  auto retried = call("integration.createThread", create({{"text", "other"}, {"title", "T2"}, {"model", "nope"}}));
  // Model "nope" would be refused for a new thread, so success here shows that the existing thread
  // is found before the model is checked.
  ASSERT_TRUE(retried) << retried.error().message;
  EXPECT_EQ((*retried)["messageId"], "api:m1");
  EXPECT_EQ((*retried)["thread"]["threadId"], "t1");
  EXPECT_EQ((*retried)["thread"]["title"], "fix the build");
  EXPECT_EQ(events("thread.turn-start-requested").size(), 1u);
  EXPECT_EQ(thread()->messages.size(), 1u);
}

// Several cases break two rules at once, and the expected message tells which check comes first.
// With both ids blank, for example, the error must name threadId.
TEST_F(ThreadStartTest, CreateThreadRefusalsInTheirOrder) {
  // The limit applies to the client's id alone: 120 characters pass although the stored id with
  // "api:" has 124, and one more character is refused.
  const std::string id120(120, 'x');
  struct Case {
    Json params;
    RpcError error;
  };
  const Case cases[] = {
      {create({{"threadId", " "}, {"projectId", " "}}),
       api_error(RpcErrorCode::invalid_params, "invalid_request", "threadId must not be empty")},
      {create({{"projectId", " "}, {"text", " "}}),
       api_error(RpcErrorCode::invalid_params, "invalid_request", "projectId must not be empty")},
      {create({{"text", "\t"}, {"clientMessageId", ""}}),
       api_error(RpcErrorCode::invalid_params, "invalid_request", "text must not be empty")},
      // Too long is refused before the project is looked up.
      {create({{"clientMessageId", id120 + "y"}, {"projectId", "nope"}}),
       api_error(RpcErrorCode::invalid_params, "invalid_request", "clientMessageId must be at most 120 characters")},
      {create({{"projectId", "nope"}}), api_error(RpcErrorCode::not_found, "not_found", "Project not found.")},
      {create({{"model", "claude-nope[1m]"}}),
       api_error(RpcErrorCode::invalid_params, "invalid_request", "Unknown model: claude-nope[1m]")},
      {create({{"model", "claude-haiku-4-5"}, {"effort", "low"}}),
       api_error(RpcErrorCode::invalid_params, "invalid_request", "Claude Haiku 4.5 does not offer the effort low.")},
  };
  // Inside this loop c is the test case and hides the namespace alias of the same name.
  for (const auto& c : cases) {
    auto result = call("integration.createThread", c.params);
    ASSERT_FALSE(result) << c.params.dump();
    EXPECT_EQ(result.error(), c.error) << c.params.dump();
  }
  // A refused call must not leave a thread t1 behind; the successful call below also relies on
  // that id being free.
  EXPECT_FALSE(thread());
  // 120 characters pass.
  auto longest = call("integration.createThread", create({{"clientMessageId", id120}}));
  ASSERT_TRUE(longest) << longest.error().message;
  EXPECT_EQ((*longest)["messageId"], "api:" + id120);
}

// The retry path answers only for a live thread in the same project. Any other use of a taken id
// is an error, so a caller cannot be handed a thread of project p1 while asking for p2.
TEST_F(ThreadStartTest, AThreadIdOfAnotherProjectOrADeletedThreadIsInUse) {
  ASSERT_TRUE(call("orchestration.dispatchCommand",
                   R"({"type":"project.create","commandId":"c2","projectId":"p2","title":"Q",)"
                   R"("workspaceRoot":"/work/q","createdAt":"2026-02-01T00:00:00.000Z"})"));
  ASSERT_TRUE(call("integration.createThread", create()));
  auto other = call("integration.createThread", create({{"projectId", "p2"}}));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), api_error(RpcErrorCode::invalid_params, "invalid_request", "threadId is already in use."));
  ASSERT_TRUE(call("orchestration.dispatchCommand", R"({"type":"thread.delete","commandId":"d1","threadId":"t1"})"));
  // These are the very parameters that created the thread, yet they are refused: deleting a thread
  // does not free its id.
  auto deleted = call("integration.createThread", create());
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "threadId is already in use.");
}

TEST_F(ThreadStartTest, ModelTitleAndEffortOfANewThread) {
  ASSERT_TRUE(call("orchestration.dispatchCommand",
                   R"({"type":"project.create","commandId":"c3","projectId":"p-codex","title":"X","workspaceRoot":"/x",)"
                   R"("defaultModelSelection":{"instanceId":"codex","model":"gpt-5"},"createdAt":"2026-02-01T00:00:00.000Z"})"));
  ASSERT_TRUE(call("orchestration.dispatchCommand",
                   R"({"type":"project.create","commandId":"c4","projectId":"p-gone","title":"Y","workspaceRoot":"/y",)"
                   R"("defaultModelSelection":{"instanceId":"claudeAgent","model":"claude-gone","options":[{"id":"effort","value":"max"}]},)"
                   R"("createdAt":"2026-02-01T00:00:00.000Z"})"));
  // Eighty characters are cut to the first 50 plus "...", which makes a derived title of 53.
  const std::string eighty(80, 'a');
  struct Case {
    Json params;
    std::string model;
    // Empty means that no option was stored at all. A default effort is not written into the
    // thread.
    std::optional<std::vector<c::ProviderOptionSelection>> options;
    std::string title;
  };
  // Case b also shows that the requested effort replaces the project's "max" and that a given
  // title is trimmed. In case c the "[1m]" suffix is dropped from the stored model, and a blank
  // title falls back to the trimmed text.
  const Case cases[] = {
      // Another provider's project default gives the list's default model.
      {create({{"threadId", "a"}, {"projectId", "p-codex"}, {"text", eighty}}), "claude-opus-4-6", std::nullopt,
       std::string(50, 'a') + "..."},
      // A Claude default no longer listed is kept, and an effort is then written without a check.
      {create({{"threadId", "b"}, {"projectId", "p-gone"}, {"effort", "odd"}, {"title", "  Named  "}}), "claude-gone",
       std::vector<c::ProviderOptionSelection>{{"effort", "odd"}}, "Named"},
      {create({{"threadId", "c"}, {"model", "claude-opus-4-6[1m]"}, {"effort", "low"}, {"title", " "}}),
       "claude-opus-4-6", std::vector<c::ProviderOptionSelection>{{"effort", "low"}}, "fix the build"},
  };
  for (const auto& c : cases) {
    auto result = call("integration.createThread", c.params);
    ASSERT_TRUE(result) << result.error().message;
    auto stored = thread(c.params["threadId"].get<std::string>());
    ASSERT_TRUE(stored);
    // Holds for the codex project too: its default selection does not carry over to the thread.
    EXPECT_EQ(stored->model_selection.instance_id.view(), "claudeAgent");
    EXPECT_EQ(stored->model_selection.model, c.model);
    EXPECT_EQ(stored->model_selection.options, c.options) << c.params.dump();
    EXPECT_EQ(stored->title, c.title);
  }
}

// With no model listed there is no default to choose, which is reported as unavailable. A model
// named by the caller fails the lookup instead and is reported as unknown.
TEST_F(ThreadStartTest, NoClaudeModelMeansNoNewThreadWithoutAModel) {
  testing::FixedModels none(nullptr);
  auto refused = call("integration.createThread", create());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), api_error(RpcErrorCode::unavailable, "server_error", "This server offers no Claude model."));
  auto named = call("integration.createThread", create({{"model", "claude-opus-4-6"}}));
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message, "Unknown model: claude-opus-4-6");
}

TEST_F(ThreadStartTest, SendMessageSteersIntoARunningTurnAndRetriesAnswerTheSame) {
  ASSERT_TRUE(call("integration.createThread", create()));
  set_working(c::OrchestrationSessionStatus::Running);
  // The spaces in " m2 " are kept, giving the id "api: m2 ". Only an id that is blank throughout
  // is refused, as the last loop of this test checks.
  const Json send = {{"threadId", "t1"}, {"text", "also this"}, {"clientMessageId", " m2 "}};
  auto steered = call("integration.sendMessage", send);
  ASSERT_TRUE(steered) << steered.error().message;
  EXPECT_EQ(*steered, (Json{{"messageId", "api: m2 "}, {"steered", true}}));
  // Counted after the first send, so the retry below must add nothing to it.
  const auto turns = events("thread.turn-start-requested").size();
  // With the session now ready, a fresh send would answer steered false. The retry must still
  // answer true, as the first call did.
  set_working(c::OrchestrationSessionStatus::Ready);
  EXPECT_EQ(call("integration.sendMessage", send), *steered) << "a retry answers as the first call did";
  EXPECT_EQ(events("thread.turn-start-requested").size(), turns);

  auto idle = call("integration.sendMessage", Json{{"threadId", "t1"}, {"text", "next"}, {"clientMessageId", "m3"}});
  ASSERT_TRUE(idle) << idle.error().message;
  EXPECT_EQ(*idle, (Json{{"messageId", "api:m3"}, {"steered", false}}));
  const auto sent = events("thread.turn-start-requested");
  ASSERT_EQ(sent.size(), turns + 1);
  EXPECT_EQ(sent.back()["commandId"], "api:m3:t1");

  // These texts are compared by message alone; the error codes are not checked here.
  for (const auto& [params, message] : std::vector<std::pair<Json, std::string>>{
           {Json{{"threadId", "gone"}, {"text", "x"}, {"clientMessageId", "m9"}}, "Thread not found."},
           {Json{{"threadId", "t1"}, {"text", " "}, {"clientMessageId", "m9"}}, "text must not be empty"},
           {Json{{"threadId", "t1"}, {"text", "x"}, {"clientMessageId", " "}}, "clientMessageId must not be empty"}}) {
    auto refused = call("integration.sendMessage", params);
    ASSERT_FALSE(refused) << params.dump();
    EXPECT_EQ(refused.error().message, message);
  }
}

// The message itself names no mode, so "plan" can only come from the thread, where a separate
// command set it after creation.
TEST_F(ThreadStartTest, SendMessageKeepsThePlanModeAndRuntimeOfTheThread) {
  ASSERT_TRUE(call("integration.createThread", create()));
  ASSERT_TRUE(call("orchestration.dispatchCommand",
                   R"({"type":"thread.interaction-mode.set","commandId":"im","threadId":"t1","interactionMode":"plan",)"
                   R"("createdAt":"2026-02-01T00:00:00.000Z"})"));
  ASSERT_TRUE(call("integration.sendMessage", Json{{"threadId", "t1"}, {"text", "plan it"}, {"clientMessageId", "m2"}}));
  const auto sent = events("thread.turn-start-requested");
  // One turn comes from createThread and one from sendMessage; the last is the one under test.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.back()["payload"]["interactionMode"], "plan");
  // No call in this test sets a runtime mode, so this is the one the thread got when it was
  // created.
  EXPECT_EQ(sent.back()["payload"]["runtimeMode"], "full-access");
}

TEST_F(ThreadStartTest, ModelsAnswersTheListedModelsWithoutLegacyOnes) {
  auto listed = call("integration.models", R"({"ignored":true})");
  ASSERT_TRUE(listed) << listed.error().message;
  // Comparing the dumped text pins key order and nulls as well as values. A model without efforts
  // shows an empty list and a null default, and the models are not sorted by id, as opus comes
  // before haiku.
  EXPECT_EQ(listed->dump(),
            R"({"models":[{"contextWindow":1000000,"defaultEffort":"high","efforts":["low","medium","high"],)"
            R"("id":"claude-opus-4-6","isDefault":true,"name":"Claude Opus 4.6"},)"
            R"({"contextWindow":200000,"defaultEffort":null,"efforts":[],"id":"claude-haiku-4-5","isDefault":false,)"
            R"("name":"Claude Haiku 4.5"}]})");
}

}  // namespace thread_start_test
}  // namespace kavri::server::integration
