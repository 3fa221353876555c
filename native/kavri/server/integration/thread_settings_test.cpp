/*
 * Changes a thread's model and effort through the settings method and checks the answer, the
 * stored selection and the log's sequence. The catalog is replaced by two models whose options
 * differ, so a switch between them keeps some options and drops others. Threads are created by a
 * real command, but the running state is written straight into the read model. A sequence that
 * stays the same is the proof that a call sent no command.
 */
#include <gtest/gtest.h>

#include <string>

#include "kavri/contracts/encode/read_model_fields.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/integration/models_test_support.hpp"
#include "kavri/server/methods/methods_test_support.hpp"

namespace kavri::server::integration {
// Named: the test files of this folder share unity batches.
namespace thread_settings_test {

using support::Json;
namespace c = contracts;
using Options = std::vector<c::ProviderOptionSelection>;

// Opus offers low, medium and high and has a context window; Sonnet lacks medium and the window
// but has "thinking". The cases below rest on these differences.
Json two_models() {
  auto effort = [](Json ids) {
    Json options = Json::array();
    for (const auto& id : ids) options.push_back(Json{{"id", id}});
    return Json{{"id", "effort"}, {"options", std::move(options)}};
  };
  return Json::array(
      {Json{{"slug", "claude-opus-4-6"}, {"name", "Opus"}, {"isDefault", true},
            {"capabilities", {{"optionDescriptors", Json::array({effort({"low", "medium", "high"}), Json{{"id", "contextWindow"}, {"currentValue", "1m"}}})}}}},
       Json{{"slug", "claude-sonnet-4-5"}, {"name", "Sonnet"},
            {"capabilities", {{"optionDescriptors", Json::array({effort({"low", "high"}), Json{{"id", "thinking"}}})}}}}});
}

class ThreadSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.call("orchestration.dispatchCommand",
                          R"({"type":"project.create","commandId":"c1","projectId":"p1","title":"P",)"
                          R"("workspaceRoot":"/work/p","createdAt":"2026-02-01T00:00:00.000Z"})"));
  }

  // The command id is made from the thread id, so each thread within a test needs an id of its
  // own.
  void make_thread(const std::string& id, const c::ModelSelection& selection) {
    Json command = {{"type", "thread.create"}, {"commandId", "c-" + id}, {"threadId", id}, {"projectId", "p1"},
                    {"title", "T"}, {"modelSelection", c::value_tree(selection)}, {"runtimeMode", "full-access"},
                    {"interactionMode", "default"}, {"branch", nullptr}, {"worktreePath", nullptr},
                    {"createdAt", "2026-02-01T00:00:00.000Z"}};
    ASSERT_TRUE(env_.call_value("orchestration.dispatchCommand", command));
  }
  // Edits the read model in place with no event, so the sequence does not move. The thread must
  // have been created before.
  void set_running(const std::string& id) {
    env_.state()->runtime.engine->with([&](CommandEngine& e) {
      auto* t = core::find_thread(e.read_model, id);
      c::OrchestrationSession session;
      session.thread_id = t->id;
      session.status = c::OrchestrationSessionStatus::Running;
      t->session = session;
    });
  }
  // Returns a copy, so the value can be compared after access to the engine has ended.
  c::ModelSelection selection_of(const std::string& id) const {
    return env_.state()->runtime.engine->with(
        [&](const CommandEngine& e) { return core::find_thread(e.read_model, id)->model_selection; });
  }
  std::uint64_t sequence() const {
    return env_.state()->runtime.engine->with([](const CommandEngine& e) { return e.read_model.snapshot_sequence; });
  }
  methods::MethodResult update(Json params) { return env_.call_value("integration.updateSettings", params); }

  // Built before the state and destroyed after it, so the two models are there for the whole life
  // of the state.
  testing::FixedModels models_{two_models()};
  methods::testing::MethodsTestState env_;
};

// Overwrites the options even when none are given, so an expected value holds exactly those the
// test names.
c::ModelSelection claude(std::string model, std::optional<Options> options = std::nullopt) {
  c::ModelSelection selection = claude_model_selection(std::move(model));
  selection.options = std::move(options);
  return selection;
}

TEST_F(ThreadSettingsTest, ANewModelKeepsTheOptionsItAcceptsAndAppliesFromTheNextTurnOfAWorkingThread) {
  struct Case {
    Options before;
    std::optional<Options> after;
  };
  // Sonnet has no context window, so that option goes in both cases. "low" and "thinking" are
  // accepted and stay, in their old order.
  const Case cases[] = {
      {{{"effort", "low"}, {"contextWindow", "1m"}, {"thinking", true}}, Options{{"effort", "low"}, {"thinking", true}}},
      // An effort the new model does not offer is dropped; nothing left means no options.
      {{{"effort", "medium"}, {"contextWindow", "1m"}}, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "t" + std::to_string(n++);
    make_thread(id, claude("claude-opus-4-6", c.before));
    set_running(id);
    // The suffix is asked for but not kept: both the answer and the stored selection have the
    // plain slug.
    auto answer = update(Json{{"threadId", id}, {"model", "claude-sonnet-4-5[1m]"}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["appliesFrom"], "next-turn");
    EXPECT_EQ((*answer)["model"], "claude-sonnet-4-5");
    EXPECT_EQ(selection_of(id), claude("claude-sonnet-4-5", c.after)) << id;
  }
}

TEST_F(ThreadSettingsTest, AnUnchangedSelectionSendsNothing) {
  make_thread("t1", claude("claude-opus-4-6[1m]", Options{{"effort", "high"}}));
  set_running("t1");
  const auto before = sequence();
  // The plain slug, a doubled suffix with the effort already set, and no setting at all: each
  // amounts to the selection the thread has.
  for (const Json& params : {Json{{"threadId", "t1"}, {"model", "claude-opus-4-6"}},
                             Json{{"threadId", "t1"}, {"model", "claude-opus-4-6[1m][1m]"}, {"effort", "high"}},
                             Json{{"threadId", "t1"}}}) {
    // The thread is running, yet the answer is "now" because nothing changed, and the model keeps
    // its stored suffix.
    EXPECT_EQ(update(params), (Json{{"appliesFrom", "now"}, {"effort", "high"}, {"model", "claude-opus-4-6[1m]"}}))
        << params.dump();
  }
  EXPECT_EQ(sequence(), before);
}

TEST_F(ThreadSettingsTest, EffortIsCheckedAgainstTheModelAndWrittenLast) {
  make_thread("t1", claude("claude-opus-4-6", Options{{"effort", "low"}, {"contextWindow", "1m"}}));
  auto answer = update(Json{{"threadId", "t1"}, {"effort", "medium"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, (Json{{"appliesFrom", "now"}, {"effort", "medium"}, {"model", "claude-opus-4-6"}}));
  // The effort moves from first to last place. Options are compared as a list, so the order
  // matters here.
  EXPECT_EQ(selection_of("t1"), claude("claude-opus-4-6", Options{{"contextWindow", "1m"}, {"effort", "medium"}}));

  struct Case {
    Json params;
    std::string message;
  };
  // The second case asks for an effort that the thread's present model has; it fails because the
  // model named in the same call does not.
  const Case cases[] = {
      {Json{{"threadId", "t1"}, {"effort", "max"}}, "Opus does not offer the effort max."},
      {Json{{"threadId", "t1"}, {"model", "claude-sonnet-4-5"}, {"effort", "medium"}},
       "Sonnet does not offer the effort medium."},
      {Json{{"threadId", "t1"}, {"model", "claude-nope"}}, "Unknown model: claude-nope"},
      {Json{{"threadId", " "}}, "threadId must not be empty"},
  };
  // Taken after the successful update, so it covers the refusals alone.
  const auto before = sequence();
  for (const auto& c : cases) {
    auto refused = update(c.params);
    ASSERT_FALSE(refused) << c.params.dump();
    EXPECT_EQ(refused.error(), (RpcError{RpcErrorCode::invalid_params, c.message, Json{{"code", "invalid_request"}}}));
  }
  EXPECT_EQ(sequence(), before);
  auto missing = update(Json{{"threadId", "gone"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Thread not found.");
}

TEST_F(ThreadSettingsTest, OnlyClaudeThreadsChangeSettings) {
  make_thread("t1", c::ModelSelection{c::ProviderInstanceId::trusted("codex"), "gpt-5", std::nullopt});
  // No setting is sent, which shows that the provider alone is enough for the refusal.
  auto refused = update(Json{{"threadId", "t1"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (RpcError{RpcErrorCode::invalid_params, "Only Claude threads can change settings through the API.",
                                       Json{{"code", "invalid_request"}}}));
}

}  // namespace thread_settings_test
}  // namespace kavri::server::integration
