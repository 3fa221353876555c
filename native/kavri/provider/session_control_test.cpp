#include "kavri/provider/session_control.hpp"

#include <gtest/gtest.h>

#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/provider/reactor_test_support.hpp"

namespace kavri::provider {
namespace {

using claude::ClaudePermissionMode;
using contracts::ProviderAgentControlAction;
using contracts::ProviderInteractionMode;
using contracts::ProviderMcpControlAction;
using contracts::RuntimeMode;
using support::Json;

class SessionControlTest : public ::testing::Test {
 protected:
  SessionControlTest() { rx_.create_thread("t1", "claudeAgent", "claude-sonnet-4-5", RuntimeMode::AutoAcceptEdits); }

  testing::ScriptedClaudeMapping& live_claude() {
    ClaudeSession session = testing::scripted_claude_session("t1", script_);
    auto mapping = std::make_shared<testing::ScriptedClaudeMapping>(script_);
    session.mapper = mapping;
    rx_.reactor()->sessions->with([&](SessionMap& map) {
      map["t1"] = std::make_shared<LiveProviderSession>(LiveProviderSession{std::move(session)});
    });
    mapping_ = mapping;
    return *mapping;
  }
  void live_codex() {
    CodexSession session;
    session.thread_id = "t1";
    session.client = codex::make_shared_locked<codex::CodexClient>(
        codex::start_codex_client(rx_.fx().io().get_executor(), child_.streams()));
    session.mapper = codex::make_shared_locked<ProviderMapper>(
        new_codex_mapper(contracts::ThreadId::trusted("t1"), std::nullopt, RuntimeMode::AutoAcceptEdits));
    rx_.reactor()->sessions->with([&](SessionMap& map) {
      map["t1"] = std::make_shared<LiveProviderSession>(LiveProviderSession{std::move(session)});
    });
  }
  std::optional<std::string> mode(RuntimeMode runtime) {
    return rx_.fx().run(apply_runtime_mode(rx_.reactor(), "t1", runtime));
  }
  std::optional<std::string> mcp(ProviderMcpControlAction action) {
    return rx_.fx().run(control_mcp_server(rx_.reactor(), "t1", "fs", action));
  }
  std::optional<std::string> agent(std::string task, ProviderAgentControlAction action,
                                   std::optional<std::string> tool_use = std::nullopt) {
    return rx_.fx().run(control_agent_task(rx_.reactor(), "t1", std::move(task), action, std::move(tool_use)));
  }

  testing::ReactorFixture rx_;
  std::shared_ptr<testing::ClaudeScript> script_ = std::make_shared<testing::ClaudeScript>();
  std::shared_ptr<testing::ScriptedClaudeMapping> mapping_;
  codex::testing::ScriptedChild child_{rx_.fx().io().get_executor()};
};

TEST(ClaudePermissionModeTest, PlanningWinsAndEachRuntimeModeHasItsCliMode) {
  EXPECT_EQ(claude_permission_mode(ProviderInteractionMode::Plan, RuntimeMode::FullAccess), ClaudePermissionMode::Plan);
  EXPECT_EQ(claude_permission_mode(ProviderInteractionMode::Default, RuntimeMode::ApprovalRequired),
            ClaudePermissionMode::Default);
  EXPECT_EQ(claude_permission_mode(ProviderInteractionMode::Default, RuntimeMode::AutoAcceptEdits),
            ClaudePermissionMode::AcceptEdits);
  EXPECT_EQ(claude_permission_mode(ProviderInteractionMode::Default, RuntimeMode::Auto), ClaudePermissionMode::Auto);
  EXPECT_EQ(claude_permission_mode(ProviderInteractionMode::Default, RuntimeMode::FullAccess),
            ClaudePermissionMode::BypassPermissions);
}

TEST_F(SessionControlTest, AClaudeSessionTakesTheModeBeforeItsCliIsTold) {
  EXPECT_EQ(mode(RuntimeMode::FullAccess), std::nullopt);  // no live session: nothing to do
  auto& mapping = live_claude();
  EXPECT_EQ(mode(RuntimeMode::ApprovalRequired), std::nullopt);
  rx_.set_interaction("t1", ProviderInteractionMode::Plan);
  script_->answer_failure = "control request set_permission_mode failed: busy";
  EXPECT_EQ(mode(RuntimeMode::FullAccess), "control request set_permission_mode failed: busy");
  EXPECT_EQ(script_->modes, (std::vector<ClaudePermissionMode>{ClaudePermissionMode::Default, ClaudePermissionMode::Plan}));
  // Kept even though the CLI refused: the next turn start sees the new mode.
  EXPECT_EQ(mapping.runtime_mode, RuntimeMode::FullAccess);
  EXPECT_EQ(std::get<ClaudeSession>(rx_.entry("t1")->session).runtime_mode, RuntimeMode::FullAccess);
}

TEST_F(SessionControlTest, ACodexSessionIsToldNothing) {
  live_codex();
  EXPECT_EQ(mode(RuntimeMode::FullAccess), std::nullopt);
  EXPECT_TRUE(child_.input->snapshot().empty());
  EXPECT_EQ(std::get<CodexSession>(rx_.entry("t1")->session).mapper->value.runtime_mode, RuntimeMode::FullAccess);
}

TEST_F(SessionControlTest, ControlRequestsGoOnlyToALiveClaudeSession) {
  EXPECT_EQ(mcp(ProviderMcpControlAction::Reconnect), "no live Claude session");
  EXPECT_EQ(agent("task-1", ProviderAgentControlAction::Stop), "no live Claude session");
  live_codex();
  EXPECT_EQ(mcp(ProviderMcpControlAction::Enable), "no live Claude session");
  EXPECT_EQ(agent("task-1", ProviderAgentControlAction::Background), "no live Claude session");
  EXPECT_TRUE(child_.input->snapshot().empty());
}

TEST_F(SessionControlTest, TheRequestBodies) {
  struct Case {
    Json body;
    std::string text;
  };
  const std::vector<Case> cases = {
      {mcp_control_body(ProviderMcpControlAction::Reconnect, "fs"), R"({"serverName":"fs","subtype":"mcp_reconnect"})"},
      {mcp_control_body(ProviderMcpControlAction::Enable, "fs"), R"({"enabled":true,"serverName":"fs","subtype":"mcp_toggle"})"},
      {mcp_control_body(ProviderMcpControlAction::Disable, "fs"),
       R"({"enabled":false,"serverName":"fs","subtype":"mcp_toggle"})"},
      {stop_task_body("task-1"), R"({"subtype":"stop_task","task_id":"task-1"})"},
      {background_task_body("toolu_1"), R"({"subtype":"background_tasks","tool_use_id":"toolu_1"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::to_json_text(c.body), c.text);
}

TEST_F(SessionControlTest, AgentControlFindsTheLaunchingToolCallOrSaysItIsUnknown) {
  live_claude();
  EXPECT_EQ(mcp(ProviderMcpControlAction::Disable), std::nullopt);
  EXPECT_EQ(agent("task-1", ProviderAgentControlAction::Stop), std::nullopt);
  EXPECT_EQ(agent("task-1", ProviderAgentControlAction::Background), std::nullopt);  // the mapping knows toolu_1
  EXPECT_EQ(agent("task-9", ProviderAgentControlAction::Background, std::string("toolu_given")), std::nullopt);
  EXPECT_EQ(agent("task-9", ProviderAgentControlAction::Background), "no launching tool call is known for this agent");
  ASSERT_EQ(script_->bodies.size(), 4u);
  EXPECT_EQ(script_->bodies[0], mcp_control_body(ProviderMcpControlAction::Disable, "fs"));
  EXPECT_EQ(script_->bodies[1], stop_task_body("task-1"));
  EXPECT_EQ(script_->bodies[2], background_task_body("toolu_1"));
  EXPECT_EQ(script_->bodies[3], background_task_body("toolu_given"));
  script_->silent = true;
  codex::ScopedTimeScale fast(1000);
  EXPECT_EQ(mcp(ProviderMcpControlAction::Reconnect), "control request mcp_reconnect timed out after 60s");
}

}  // namespace
}  // namespace kavri::provider
