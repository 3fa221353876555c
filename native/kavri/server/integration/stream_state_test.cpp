#include "kavri/server/integration/stream_state.hpp"

#include <gtest/gtest.h>

#include "kavri/server/integration/stream_state_test_support.hpp"

namespace kavri::server::integration {
// Named: the test files of this folder share unity batches.
namespace stream_state_test {

using testing::ThreadEvents;
using testing::types_of;
using Role = contracts::OrchestrationMessageRole;
using Status = contracts::OrchestrationSessionStatus;

class StreamStateTest : public ::testing::Test {
 protected:
  std::vector<Json> apply(const contracts::OrchestrationEvent& event, bool output = true) {
    return apply_event_to_stream_state(state_, event, options_, output);
  }
  // Runs the thread into a turn "u1" that is running.
  void start_turn() {
    apply(events_.created());
    apply(events_.session(Status::Running, "u1"));
  }
  Json approval(std::string id) {
    return Json{{"requestId", std::move(id)}, {"requestKind", "command"}, {"detail", "npm test"}};
  }

  ThreadEvents events_;
  StreamOptions options_;
  IntegrationStreamState state_ = new_stream_state(testing::test_context());
};

TEST_F(StreamStateTest, CreatedItemCarriesTheCommonMembersAndNoStatus) {
  const auto items = apply(events_.created("Fix the build"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (Json{{"at", ThreadEvents::at(1)},
                            {"clientMessageId", nullptr},
                            {"cursor", 1},
                            {"effort", nullptr},
                            {"model", "claude-opus-4-6"},
                            {"origin", "desktop"},
                            {"projectId", "p1"},
                            {"threadId", "t1"},
                            {"title", "Fix the build"},
                            {"type", "thread.created"}}));
}

TEST_F(StreamStateTest, RunningToIdleCancelsPendingRequestsInOrderThenCompletesTheTurn) {
  start_turn();
  apply(events_.activity("approval.requested", approval("r2")));
  apply(events_.activity("approval.requested", approval("r1")));
  apply(events_.activity("turn.stats", Json{{"inputTokens", 120}, {"outputTokens", 30}}));
  const auto items = apply(events_.session(Status::Idle));
  ASSERT_EQ(types_of(items),
            (std::vector<std::string>{"approval.resolved", "approval.resolved", "turn.completed", "status"}));
  EXPECT_EQ(items[0]["requestId"], "r1");
  EXPECT_EQ(items[1]["requestId"], "r2");
  EXPECT_EQ(items[1]["decision"], "cancel");
  EXPECT_EQ(items[0]["turnId"], "u1");
  EXPECT_EQ(items[2]["outcome"], "completed");
  EXPECT_EQ(items[2]["tokens"], (Json{{"input", 120}, {"output", 30}}));
  EXPECT_EQ(items[2]["totals"]["turns"], 1);
  EXPECT_EQ(items[3]["state"], "idle");
  EXPECT_FALSE(items[3].contains("turnId"));
}

TEST_F(StreamStateTest, SessionErrorFailsTheTurnWithItsError) {
  start_turn();
  const auto items = apply(events_.session(Status::Error, std::nullopt, "provider crashed"));
  ASSERT_EQ(types_of(items), (std::vector<std::string>{"turn.completed", "status"}));
  EXPECT_EQ(items[0]["outcome"], "failed");
  EXPECT_EQ(items[0]["error"], "provider crashed");
}

// A turn replaced by another one before it reported its end is dropped: no item, and it is not counted.
TEST_F(StreamStateTest, ANewActiveTurnDropsTheOneInProgress) {
  start_turn();
  apply(events_.activity("turn.stats", Json{{"inputTokens", 10}, {"outputTokens", 5}, {"costUsd", 0.25}}));
  const auto items = apply(events_.session(Status::Running, "u2"));
  EXPECT_TRUE(items.empty()) << Json(items).dump();
  ASSERT_TRUE(state_.turn);
  EXPECT_EQ(state_.turn->turn_id, "u2");
  const auto finished = apply(events_.session(Status::Idle));
  ASSERT_EQ(types_of(finished), (std::vector<std::string>{"turn.completed", "status"}));
  EXPECT_EQ(finished[0]["turnId"], "u2");
  EXPECT_EQ(finished[0]["totals"]["turns"], 1);
}

TEST_F(StreamStateTest, StreamedTextGivesGrowingDeltasUpToTheirLastWordAndOneCompletedMessage) {
  options_.deltas = true;
  start_turn();
  const auto first = apply(events_.message(Role::Assistant, "m1", "Hel", true, "u1"));
  const auto second = apply(events_.message(Role::Assistant, "m1", "lo wor", true, "u1"));
  const auto third = apply(events_.message(Role::Assistant, "m1", "ld", true, "u1"));
  // A word still growing is held back: the next piece may make it a secret.
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(types_of(second), std::vector<std::string>{"message.delta"});
  EXPECT_EQ(second[0]["text"], "Hello ");
  EXPECT_TRUE(third.empty());
  const auto done = apply(events_.message(Role::Assistant, "m1", "", false, "u1"));
  ASSERT_EQ(types_of(done), std::vector<std::string>{"message.completed"});
  EXPECT_EQ(done[0]["text"], "Hello world");
  EXPECT_EQ(done[0]["parts"], Json::array({"Hello world"}));
  EXPECT_EQ(done[0]["turnId"], "u1");
  EXPECT_TRUE(apply(events_.message(Role::Assistant, "m1", "Hello", false, "u1")).empty()) << "sent once";
}

TEST_F(StreamStateTest, ASecretSplitOverTwoPiecesIsNeverShownInPart) {
  options_.deltas = true;
  start_turn();
  const std::string key = "sk-ant-api03-" + std::string(40, 'A') + "x9Zq";
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a key cut in its prefix", {"the key is sk-ant-ap", key.substr(9) + " and more\n"}},
      {"a key cut in its body", {"export ANTHROPIC_API_KEY=" + key.substr(0, 20), key.substr(20) + "\nnext line "}},
      {"a key cut at every byte", {}},
  };
  int serial = 0;
  for (const auto& c : cases) {
    std::vector<std::string> pieces = c.pieces;
    if (pieces.empty())
      for (char byte : "token " + key + " done ") pieces.emplace_back(1, byte);
    const std::string id = "m-split-" + std::to_string(++serial);
    for (const auto& piece : pieces)
      for (const auto& item : apply(events_.message(Role::Assistant, id, piece, true, "u1"))) {
        const std::string shown = item["text"].get<std::string>();
        // no prefix of the key longer than its first letters ever shows
        EXPECT_EQ(shown.find("sk-ant-ap"), std::string::npos) << c.name << ": " << shown;
        EXPECT_EQ(shown.find(key.substr(20, 12)), std::string::npos) << c.name << ": " << shown;
      }
  }
}

TEST_F(StreamStateTest, MessagesByRoleOriginAndImport) {
  start_turn();
  EXPECT_TRUE(apply(events_.message(Role::Assistant, "m2", "x", true, "u1")).empty()) << "deltas are off";
  EXPECT_TRUE(apply(events_.message(Role::User, "m3", "old", false, std::nullopt, "import:1")).empty());
  EXPECT_TRUE(apply(events_.message(Role::System, "m4", "note", false)).empty());
  const auto api = apply(events_.message(Role::User, "api:abc", "  do it  ", false, "u1"));
  ASSERT_EQ(types_of(api), std::vector<std::string>{"user.message"});
  EXPECT_EQ(api[0]["origin"], "tamberlyn");
  EXPECT_EQ(api[0]["clientMessageId"], "abc");
  EXPECT_EQ(api[0]["text"], "  do it  ");
  const auto desktop = apply(events_.message(Role::User, "m5", "hi", false));
  EXPECT_EQ(desktop[0]["origin"], "desktop");
  EXPECT_EQ(desktop[0]["clientMessageId"], nullptr);
  const auto secret = apply(events_.message(Role::Assistant, "m6", "token ghp_16C7e42F292c6912E7710c838347Ae178B4a",
                                            false, "u1"));
  ASSERT_EQ(types_of(secret), std::vector<std::string>{"message.completed"});
  EXPECT_EQ(secret[0]["text"], "token ghp_***");
  EXPECT_EQ(secret[0]["parts"], Json::array({"token ghp_***"}));
}

TEST_F(StreamStateTest, SettledFlagsAndClosing) {
  apply(events_.created());
  contracts::ThreadSettled settled;
  contracts::ThreadArchived archived;
  contracts::ThreadUnsettledPayload by_activity;
  by_activity.reason = contracts::ThreadUnsettleReason::Activity;
  contracts::ThreadUnsettledPayload by_user;
  EXPECT_TRUE(apply(events_.event(by_activity)).empty()) << "not settled";
  EXPECT_EQ(types_of(apply(events_.event(settled))), std::vector<std::string>{"thread.settled"});
  EXPECT_TRUE(apply(events_.event(settled)).empty());
  EXPECT_TRUE(apply(events_.event(archived)).empty());
  const auto unsettled = apply(events_.event(by_activity));
  ASSERT_EQ(types_of(unsettled), std::vector<std::string>{"thread.unsettled"});
  EXPECT_EQ(unsettled[0]["reason"], "activity");
  EXPECT_EQ(apply(events_.event(by_user))[0]["reason"], "user") << "a user's unsettle always reports";

  const auto closed = apply(events_.event(contracts::ThreadDeleted{}));
  ASSERT_EQ(types_of(closed), std::vector<std::string>{"thread.closed"});
  EXPECT_EQ(closed[0]["reason"], "deleted");
  EXPECT_TRUE(apply(events_.session(Status::Running, "u9")).empty());
  EXPECT_FALSE(state_.session_status.has_value()) << "a closed state changes no more";
}

TEST_F(StreamStateTest, MetaUpdatesReportOnlyChanges) {
  apply(events_.created("T"));
  contracts::ThreadMetaUpdated same;
  same.title = "T";
  same.model_selection = contracts::ModelSelection{{}, "claude-opus-4-6", std::nullopt};
  EXPECT_TRUE(apply(events_.event(same)).empty());
  contracts::ThreadMetaUpdated changed;
  changed.title = "New";
  changed.model_selection =
      contracts::ModelSelection{{}, "claude-sonnet-4-5", std::vector<contracts::ProviderOptionSelection>{{"effort", std::string("Low")}}};
  apply(events_.session(Status::Running, "u1"));
  const auto items = apply(events_.event(changed));
  ASSERT_EQ(types_of(items), (std::vector<std::string>{"thread.renamed", "settings.changed"}));
  EXPECT_EQ(items[1], (Json{{"appliesFrom", "next-turn"},
                            {"at", items[1]["at"]},
                            {"cursor", items[1]["cursor"]},
                            {"effort", "low"},
                            {"model", "claude-sonnet-4-5"},
                            {"projectId", "p1"},
                            {"threadId", "t1"},
                            {"type", "settings.changed"}}));
}

TEST_F(StreamStateTest, StatusFollowsPhaseToolsAndBackgroundTasksOnlyWhenItChanges) {
  apply(events_.created());
  const auto starting = apply(events_.session(Status::Starting, "u1"));
  ASSERT_EQ(types_of(starting), std::vector<std::string>{"status"});
  EXPECT_EQ(starting[0]["label"], "Starting");
  EXPECT_EQ(starting[0]["phase"], "starting");
  EXPECT_EQ(starting[0]["detail"], "Starting");
  EXPECT_EQ(starting[0]["turnId"], "u1");
  EXPECT_EQ(apply(events_.session(Status::Running, "u1"))[0]["label"], "Working");
  EXPECT_TRUE(apply(events_.activity("turn.stats", Json{{"inputTokens", 1}})).empty()) << "nothing changed";
  apply(events_.activity("tool.started", Json{{"toolCallId", "k1"}, {"toolName", "Bash"}, {"input", {{"command", "npm test"}}}}));
  const auto phase = apply(events_.activity("turn.phase", Json{{"phase", "tool"}, {"label", "Running tools"},
                                                               {"since", "2026-12-16T09:00:00.000Z"}}));
  ASSERT_EQ(types_of(phase), std::vector<std::string>{"status"});
  EXPECT_EQ(phase[0]["phase"], "tool");
  EXPECT_EQ(phase[0]["since"], "2026-12-16T09:00:00.000Z");
  EXPECT_NE(phase[0]["detail"], "Running tools") << "the running tool describes itself";

  apply(events_.activity("task.started", Json{{"taskId", "b1"}, {"title", "dev server"}}));
  apply(events_.activity("task.started", Json{{"taskId", "w1"}, {"title", "watch logs"}, {"agentKind", "background"}}));
  const auto idle = apply(events_.session(Status::Idle));
  ASSERT_EQ(types_of(idle).back(), "status");
  EXPECT_EQ(idle.back()["label"], "Working in the background");
  EXPECT_EQ(idle.back()["detail"], "dev server");
  apply(events_.activity("task.completed", Json{{"taskId", "b1"}}));
  const auto monitoring = apply(events_.activity("task.progress", Json{{"taskId", "w1"}, {"status", "Running"}, {"agentKind", "background"}}));
  EXPECT_TRUE(monitoring.empty()) << "b1's end already made the status Monitoring";
  EXPECT_EQ(state_.status->label, "Monitoring");
  EXPECT_EQ(state_.status->detail, "watch logs");
}

TEST_F(StreamStateTest, FinishedToolsAreGroupedOnceByMessageOrdinal) {
  start_turn();
  const Json read{{"toolCallId", "k1"}, {"toolName", "Read"}, {"input", {{"file_path", "/work/app/src/a.cpp"}}}};
  const auto first = apply(events_.activity("tool.completed", read));
  ASSERT_EQ(types_of(first), std::vector<std::string>{"activity"});
  EXPECT_EQ(first[0]["groupId"], "u1:0");
  EXPECT_EQ(first[0]["status"], "completed");
  EXPECT_TRUE(apply(events_.activity("tool.completed", read)).empty()) << "same toolCallId";
  apply(events_.message(Role::Assistant, "m1", "Looking.", false, "u1"));
  Json failed = read;
  failed["toolCallId"] = "k2";
  failed["status"] = "failed";
  const auto second = apply(events_.activity("tool.completed", failed));
  EXPECT_EQ(second[0]["groupId"], "u1:1");
  EXPECT_EQ(second[0]["status"], "failed");
  Json sub = read;
  sub["toolCallId"] = "k3";
  sub["agentId"] = "ag7";
  const auto by_agent = apply(events_.activity("tool.completed", sub));
  EXPECT_EQ(by_agent[0]["groupId"], "u1:agent:ag7");
  EXPECT_EQ(by_agent[0]["agentId"], "ag7");
}

TEST_F(StreamStateTest, ContextReportsWhenTheWholePercentChanges) {
  start_turn();
  const auto first = apply(events_.activity("context-window.updated", Json{{"usedTokens", 40000}, {"maxTokens", 200000}}));
  ASSERT_EQ(types_of(first), std::vector<std::string>{"context.updated"});
  EXPECT_EQ(first[0]["percent"], 20.0);
  EXPECT_TRUE(apply(events_.activity("context-window.updated", Json{{"usedTokens", 40100}, {"maxTokens", 200000}})).empty());
  const auto next = apply(events_.activity("context-window.updated", Json{{"usedTokens", 42000}, {"maxTokens", 200000}}));
  EXPECT_EQ(next[0]["percent"], 21.0);
  EXPECT_EQ(state_.turn->context_window, (Json{{"usedTokens", 42000}, {"maxTokens", 200000}}));
}

TEST_F(StreamStateTest, SubAgentsStartAndEndOnce) {
  start_turn();
  const auto started = apply(events_.activity(
      "task.started", Json{{"taskId", "s1"}, {"agentKind", "agent"}, {"title", "Explore"}, {"toolUseId", "tu1"}}));
  ASSERT_EQ(types_of(started), std::vector<std::string>{"agent"});
  EXPECT_EQ(started[0]["state"], "started");
  EXPECT_EQ(started[0]["name"], "Agent");
  EXPECT_TRUE(apply(events_.activity("task.started", Json{{"taskId", "s2"}, {"agentKind", "agent"}, {"taskType", "local_bash"}})).empty());
  apply(events_.activity("agent.message", Json{{"itemType", "assistant_message"}, {"toolUseId", "tu1"},
                                               {"text", "Found it. key ghp_16C7e42F292c6912E7710c838347Ae178B4a"}}));
  const Json done{{"taskId", "s1"}, {"agentKind", "agent"}, {"toolUseId", "tu1"}, {"status", "completed"}};
  const auto ended = apply(events_.activity("task.completed", done));
  ASSERT_EQ(types_of(ended), std::vector<std::string>{"agent"});
  EXPECT_EQ(ended[0]["state"], "completed");
  EXPECT_EQ(ended[0]["summary"], "Found it. key ghp_***");
  EXPECT_TRUE(apply(events_.activity("task.completed", done)).empty()) << "an agent ends once";
}

TEST_F(StreamStateTest, QuestionsArePendingUntilResolved) {
  start_turn();
  const Json ask{{"requestId", "q1"}, {"questions", Json::array({{{"id", "x"}, {"question", "Which?"}}})}};
  const auto asked = apply(events_.activity("user-input.requested", ask));
  ASSERT_EQ(types_of(asked), (std::vector<std::string>{"input.requested", "status"}));
  EXPECT_EQ(asked[1]["state"], "waiting-input");
  EXPECT_TRUE(apply(events_.activity("user-input.resolved", Json{{"requestId", "nope"}})).empty());
  const auto resolved = apply(events_.activity("user-input.resolved", Json{{"requestId", "q1"}}));
  ASSERT_EQ(types_of(resolved), (std::vector<std::string>{"input.resolved", "status"}));
  EXPECT_EQ(resolved[1]["state"], "working");
  EXPECT_TRUE(apply(events_.activity("approval.resolved", Json{{"requestId", "never"}})).empty());
}

// Rebuilding a state without items must leave it where the same events with items leave it.
TEST_F(StreamStateTest, OutputOffChangesTheStateTheSameWay) {
  ThreadEvents events;
  std::vector<contracts::OrchestrationEvent> log{
      events.created(),
      events.session(Status::Running, "u1"),
      events.activity("approval.requested", approval("r1")),
      events.activity("turn.stats", Json{{"inputTokens", 7}, {"outputTokens", 3}, {"costUsd", 0.5}}),
      events.activity("task.started", Json{{"taskId", "b1"}, {"title", "server"}}),
      events.message(Role::Assistant, "m1", "Hi", true, "u1"),
      events.message(Role::Assistant, "m1", "", false, "u1"),
      events.session(Status::Idle),
  };
  IntegrationStreamState quiet = new_stream_state(testing::test_context());
  std::size_t loud_items = 0;
  for (const auto& event : log) {
    loud_items += apply(event).size();
    EXPECT_TRUE(apply_event_to_stream_state(quiet, event, options_, false).empty());
  }
  EXPECT_GT(loud_items, 0u);
  EXPECT_EQ(quiet.status, state_.status);
  EXPECT_EQ(quiet.totals.turns, 1u);
  EXPECT_EQ(quiet.totals.input_tokens, state_.totals.input_tokens);
  EXPECT_EQ(quiet.totals.cost_usd, state_.totals.cost_usd);
  EXPECT_EQ(quiet.pending_approvals, state_.pending_approvals);
  EXPECT_EQ(quiet.emitted_messages, state_.emitted_messages);
  EXPECT_EQ(quiet.background_tasks.size(), state_.background_tasks.size());
}

TEST(PushStreamItem, PayloadIsMaskedAndReplacesCommonMembers) {
  testing::ThreadEvents events;
  const auto event = events.created();
  std::vector<Json> items;
  ThreadStreamContext context{"p1", {}};
  StreamItemSink sink{items, event, context, true};
  push_stream_item(sink, "activity", "u1",
                   Json{{"type", "custom"}, {"text", "key ghp_16C7e42F292c6912E7710c838347Ae178B4a"}});
  push_stream_item(sink, "thread.settled", std::nullopt, Json("not an object"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["type"], "custom");
  EXPECT_EQ(items[0]["text"], "key ghp_***");
  EXPECT_EQ(items[0]["turnId"], "u1");
  EXPECT_EQ(items[1].size(), 5u);
  StreamItemSink off{items, event, context, false};
  push_stream_item(off, "thread.settled", std::nullopt, Json::object());
  EXPECT_EQ(items.size(), 2u);
}

}  // namespace stream_state_test
}  // namespace kavri::server::integration
