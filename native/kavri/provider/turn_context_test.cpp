/*
 * Checks what query_turn_context gathers from a read model for one thread and an optional message
 * id. Most tests build the same four-thread sample model from two small helpers and query it
 * directly, without a server. The last test opens a real runtime in a temporary directory, creates
 * a project, a thread and a turn through commands, and runs the same query as a coroutine. The ids
 * and texts put in by the sample model are the ones the expectations repeat, so the two must
 * change together.
 */
#include "kavri/provider/turn_context.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/provider/model_facts.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::provider {
namespace {

using namespace contracts;

// Leaves the message's attachment list unset unless ids are passed, so a message without a list
// differs from one with an empty list. The id "a1" becomes a PNG attachment named "a1.png".
OrchestrationMessage message(std::string id, OrchestrationMessageRole role, std::string text,
                             std::optional<std::vector<std::string>> attachment_ids = std::nullopt) {
  OrchestrationMessage m;
  m.id = MessageId::trusted(std::move(id));
  m.role = role;
  m.text = std::move(text);
  if (attachment_ids) {
    m.attachments.emplace();
    for (auto& a : *attachment_ids) m.attachments->push_back({.id = a, .name = a + ".png", .mime_type = "image/png"});
  }
  return m;
}

ModelSelection model_selection(std::string instance, std::string model, std::string option_id = "",
                               std::string option_value = "") {
  ModelSelection s{.instance_id = ProviderInstanceId::trusted(std::move(instance)), .model = std::move(model), .options = std::nullopt};
  // Without an option id the selection keeps its options unset instead of holding one blank
  // option.
  if (!option_id.empty()) s.options = std::vector<ProviderOptionSelection>{{std::move(option_id), option_value}};
  return s;
}

// Project p1 (root /repo) with threads: t1 on a worktree, Claude, with messages and a labelled pool account;
// t2 on the workspace root, Codex; t3 with an empty instance id and a pool account without label; t4 whose
// project is missing.
OrchestrationReadModel sample_model() {
  OrchestrationReadModel model;
  OrchestrationProject project;
  project.id = ProjectId::trusted("p1");
  project.workspace_root = "/repo";
  model.projects.push_back(project);

  // Returns a reference into model.threads. The next push_back may move the vector's elements, so
  // finish t1 before adding t2, and do not use an earlier reference after another add.
  auto add = [&](std::string id, std::string project_id, ModelSelection selection) -> OrchestrationThread& {
    OrchestrationThread thread;
    thread.id = ThreadId::trusted(std::move(id));
    thread.project_id = ProjectId::trusted(std::move(project_id));
    thread.title = "Title of " + thread.id.str();
    thread.model_selection = std::move(selection);
    model.threads.push_back(std::move(thread));
    return model.threads.back();
  };
  // The padded, mixed-case effort is deliberate input: the Claude test below expects " XHigh " to
  // come out as "xhigh".
  auto& t1 = add("t1", "p1", model_selection("claudeAgent", "claude-opus-4-7", "effort", " XHigh "));
  t1.worktree_path = "/repo/.worktrees/t1";
  t1.runtime_mode = RuntimeMode::ApprovalRequired;
  t1.interaction_mode = ProviderInteractionMode::Plan;
  t1.qlix_account = QlixThreadAccount{.account_id = "acct-1", .label = "Work"};
  t1.messages.push_back(message("u1", OrchestrationMessageRole::User, "first", std::vector<std::string>{"a1", "a2"}));
  t1.messages.push_back(message("m1", OrchestrationMessageRole::Assistant, "answer"));
  t1.messages.push_back(message("s1", OrchestrationMessageRole::System, "note"));
  t1.messages.push_back(message("u2", OrchestrationMessageRole::User, "second"));

  // The stored name already ends in "[1m]", so the Codex test can show that it passes through
  // unchanged.
  add("t2", "p1", model_selection("codex", "gpt-5[1m]", "reasoningEffort", " HIGH "));
  auto& t3 = add("t3", "p1", model_selection("", "claude-sonnet-4-6", "effort", "max"));
  t3.qlix_account = QlixThreadAccount{.account_id = "acct-2", .label = std::nullopt};
  add("t4", "gone", model_selection("claudeAgent", "claude-opus-4-7"));
  // Comes after the last push, because projects and threads were put straight into the vectors; a
  // thread added later would need another call.
  core::reindex_read_model(model);
  return model;
}

TEST(TurnContext, ReadsAClaudeThreadOnAWorktree) {
  const auto model = sample_model();
  const auto context = query_turn_context(model, "t1", "u1");
  ASSERT_TRUE(context);
  // Compares the whole context, so fields missing from this list are expected at their defaults.
  // The model is stored as "claude-opus-4-7" but expected with "[1m]" added. The user message
  // count is 2, for u1 and u2: the assistant and system messages do not count, and asking for u1
  // does not limit the count to it.
  EXPECT_EQ(*context, (TurnContext{.cwd = "/repo/.worktrees/t1",
                                   .attachment_ids = {"a1", "a2"},
                                   .title = "Title of t1",
                                   .model = "claude-opus-4-7[1m]",
                                   .instance_id = "claudeAgent",
                                   .effort = "xhigh",
                                   .message_text = "first",
                                   .first_user_message_text = "first",
                                   .qlix_account_id = "acct-1",
                                   .qlix_account_label = "Work",
                                   .user_message_count = 2,
                                   .interaction_mode = ProviderInteractionMode::Plan,
                                   .runtime_mode = RuntimeMode::ApprovalRequired}));
}

// A Codex model name gets nothing added or removed, while its effort is still normalised: " HIGH "
// becomes "high".
TEST(TurnContext, TakesACodexSelectionAsStored) {
  const auto model = sample_model();
  const auto context = query_turn_context(model, "t2", std::nullopt);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->cwd, "/repo");
  EXPECT_EQ(context->model, "gpt-5[1m]");
  EXPECT_EQ(context->instance_id, "codex");
  EXPECT_EQ(context->effort, "high");
  EXPECT_EQ(context->qlix_account_id, std::nullopt);
  EXPECT_EQ(context->qlix_account_label, std::nullopt);
  // t2 has no messages at all, so the count is zero rather than missing.
  EXPECT_EQ(context->user_message_count, 0u);
}

TEST(TurnContext, ResolvesAnEmptyInstanceIdAsClaude) {
  const auto model = sample_model();
  const auto context = query_turn_context(model, "t3", std::nullopt);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->model, "claude-sonnet-4-6");
  // The empty id is handed on as it is stored; only the reading of model and effort treats it as
  // Claude. instance_text in turn_start.cpp supplies a name for it later.
  EXPECT_EQ(context->instance_id, "");
  EXPECT_EQ(context->effort, "high");  // max is more than this model takes
  EXPECT_EQ(context->qlix_account_id, "acct-2");
  EXPECT_EQ(context->qlix_account_label, std::nullopt);
}

TEST(TurnContext, CarriesTheRequestedMessageOnly) {
  const auto model = sample_model();
  struct Case {
    std::optional<std::string_view> message_id;
    std::optional<std::string> text;
    std::vector<std::string> attachment_ids;
    bool replied_before;  // an assistant message other than the requested one comes before it
  };
  // u1 has nothing before it. u2 follows the answer m1, so a reply came before. m1 is the answer
  // itself and does not count as its own predecessor. With an unknown id or none, no message
  // bounds the search, so m1 counts.
  for (const Case& c : {Case{"u1", "first", {"a1", "a2"}, false}, Case{"u2", "second", {}, true},
                        Case{"m1", "answer", {}, false}, Case{"nope", std::nullopt, {}, true},
                        Case{std::nullopt, std::nullopt, {}, true}}) {
    const auto context = query_turn_context(model, "t1", c.message_id);
    ASSERT_TRUE(context);
    // An unknown id still yields a context, with no text; start_turn relies on that to tell
    // "message not found" from "thread not found".
    EXPECT_EQ(context->message_text, c.text) << c.message_id.value_or("(none)");
    EXPECT_EQ(context->attachment_ids, c.attachment_ids) << c.message_id.value_or("(none)");
    EXPECT_EQ(context->replied_before, c.replied_before) << c.message_id.value_or("(none)");
    EXPECT_EQ(context->user_message_count, 2u);
  }
}

TEST(TurnContext, TakesTheConversationTotalOfTheNewestTurnStatsThatRecordedOne) {
  auto model = sample_model();
  auto stats = [](std::string id, std::string payload) {
    OrchestrationThreadActivity activity;
    activity.id = EventId::trusted(std::move(id));
    activity.kind = "turn.stats";
    activity.payload = make_json_value_from_text(std::move(payload));
    return activity;
  };
  // With no turn.stats activity there is no total, which differs from a total of zero.
  EXPECT_EQ(query_turn_context(model, "t1", std::nullopt)->claude_session_cost_usd, std::nullopt);
  // t1 is at index 0 because sample_model adds it first.
  auto& activities = model.threads[0].activities;
  activities.push_back(stats("s1", R"({"costUsd":0.5,"sessionCostUsd":0.5})"));
  activities.push_back(stats("s2", R"({"costUsd":0.25,"sessionCostUsd":0.75})"));
  activities.push_back(stats("s3", R"({"costUsd":null})"));  // a Codex turn, or one recorded before totals were
  // s3 is the newest but has no sessionCostUsd, so the search falls back to s2 and gives 0.75.
  // That is the total recorded in s2, not a sum of the recorded totals, which would be 1.25.
  EXPECT_EQ(query_turn_context(model, "t1", std::nullopt)->claude_session_cost_usd, 0.75);
}

// A thread that is absent and a thread whose project "gone" is absent give the same empty result.
TEST(TurnContext, NoneWithoutTheThreadOrItsProject) {
  const auto model = sample_model();
  EXPECT_EQ(query_turn_context(model, "missing", std::nullopt), std::nullopt);
  EXPECT_EQ(query_turn_context(model, "t4", std::nullopt), std::nullopt);
}

TEST(TurnContext, RunsUnderTheEngineLockOfARuntime) {
  server::testing::TempDir dir;
  auto opened = server::open_server_runtime(dir.path());
  ASSERT_TRUE(opened) << opened.error().to_string();
  const server::ServerRuntime runtime = std::move(*opened);
  // The order matters: the thread names project p1, and the turn names thread t1. An empty result
  // from the dispatch means the command was accepted.
  ASSERT_EQ(server::dispatch_via_port(runtime, server::testing::project_create("c-p1", "p1")), std::nullopt);
  ASSERT_EQ(server::dispatch_via_port(runtime, server::testing::thread_create("c-t1", "t1", "p1")), std::nullopt);
  ASSERT_EQ(server::dispatch_via_port(runtime, server::testing::turn_start("c-turn", "t1")), std::nullopt);

  auto query = [](const OrchestrationReadModel& model) {
    return query_turn_context(model, "t1", std::string_view("u1"));
  };
  const auto context = server::testing::run_coroutine(server::async_run_read_model_query(runtime, query));
  ASSERT_TRUE(context);
  // These values come from the command helpers in the runtime test support, not from sample_model.
  EXPECT_EQ(context->cwd, "/work/project");
  EXPECT_EQ(context->title, "New");
  EXPECT_EQ(context->model, "gpt-5");
  EXPECT_EQ(context->instance_id, "codex");
  EXPECT_EQ(context->effort, std::nullopt);
  EXPECT_EQ(context->message_text, "hello");
  EXPECT_EQ(context->user_message_count, 1u);
  EXPECT_EQ(context->runtime_mode, RuntimeMode::FullAccess);
}

}  // namespace
}  // namespace kavri::provider
