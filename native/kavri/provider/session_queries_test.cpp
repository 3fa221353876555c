/*
 * Runs the provider's read-model and live-session queries as coroutines against an in-memory
 * reactor and compares what they give back. The fixture creates thread t1 for each test, without a
 * session record or a live session, so a test adds just the state it needs. The scripted Claude
 * session answers from `script_`, which the tests change between calls to steer the next answer.
 */
#include "kavri/provider/session_queries.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/provider/reactor_test_support.hpp"

namespace kavri::provider {
namespace {

using contracts::OrchestrationSessionStatus;
using support::Json;

class SessionQueriesTest : public ::testing::Test {
 protected:
  SessionQueriesTest() { rx_.create_thread("t1", "claudeAgent", "claude-sonnet-4-5"); }
  // The live session and the test share one script, so an answer set after this call still reaches
  // the session already in the table.
  void live_claude() {
    rx_.reactor()->sessions->with([&](SessionMap& map) {
      map["t1"] = std::make_shared<LiveProviderSession>(LiveProviderSession{testing::scripted_claude_session("t1", script_)});
    });
  }
  testing::ReactorFixture rx_;
  std::shared_ptr<testing::ClaudeScript> script_ = std::make_shared<testing::ClaudeScript>();
};

TEST_F(SessionQueriesTest, McpServersComeOnlyFromALiveClaudeSessionThatAnswersWithAList) {
  auto ask = [&] { return rx_.fx().run(fetch_mcp_servers(rx_.reactor(), "t1")); };
  EXPECT_EQ(ask(), std::nullopt);
  live_claude();
  EXPECT_EQ(ask(), std::nullopt);  // an answer without mcpServers
  // One request after two calls: the first call, made before a session was live, asked nothing of
  // a CLI.
  EXPECT_EQ(script_->requests, std::vector<std::string>{"mcp_status"});
  script_->answer = Json::parse(R"({"mcpServers":[]})");
  // An empty list is an answer of its own, distinct from the `nullopt` that means no usable
  // answer.
  EXPECT_EQ(ask(), std::vector<Json>{});
  script_->answer = Json::parse(R"({"mcpServers":[{"name":"fs","status":"connected"},7,{"status":"failed"}]})");
  auto servers = ask();
  ASSERT_TRUE(servers);
  // Of the three elements only the object with a name remains: the number 7 and the object without
  // a name are dropped, and neither spoils the whole answer.
  ASSERT_EQ(servers->size(), 1u);
  EXPECT_EQ((*servers)[0]["name"], "fs");
  script_->answer = Json::parse(R"({"mcpServers":{}})");
  EXPECT_EQ(ask(), std::nullopt);
  script_->silent = true;
  codex::ScopedTimeScale fast(1000);
  EXPECT_EQ(ask(), std::nullopt);  // the CLI's time limit passed
}

TEST_F(SessionQueriesTest, ResyncRepublishesTheSessionWithANewUpdateTime) {
  EXPECT_EQ(rx_.fx().run(resync_session(rx_.reactor(), "t1")), std::nullopt);
  const auto before = rx_.fx().events().size();
  EXPECT_EQ(rx_.fx().events().size(), before);

  rx_.fx().set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  const auto stored = *rx_.fx().session("t1");
  auto outcome = rx_.fx().run(resync_session(rx_.reactor(), "t1"));
  // The outer optional tells whether there was a record to publish, the inner expected whether
  // publishing it succeeded.
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->has_value());
  auto now = *rx_.fx().session("t1");
  EXPECT_NE(now.updated_at, stored.updated_at);
  // With the time evened out, the comparison below covers the rest of the record.
  now.updated_at = stored.updated_at;
  EXPECT_EQ(now, stored);
  const auto last = rx_.fx().events().back();
  ASSERT_TRUE(last.command_id);
  EXPECT_TRUE(last.command_id->str().starts_with("resync-session:t1:")) << last.command_id->str();
  EXPECT_EQ(last.command_id->str().size(), std::string("resync-session:t1:").size() + 36);
}

TEST_F(SessionQueriesTest, TheTurnContextOfAMessage) {
  rx_.send("t1", "m1", "hello");
  auto context = rx_.fx().run(fetch_turn_context(rx_.reactor(), "t1", std::string("m1")));
  ASSERT_TRUE(context);
  EXPECT_EQ(context->message_text, "hello");
  EXPECT_EQ(context->user_message_count, 1u);
  // Thread t9 was never created, so there is no context to give.
  EXPECT_EQ(rx_.fx().run(fetch_turn_context(rx_.reactor(), "t9", std::nullopt)), std::nullopt);
}

}  // namespace
}  // namespace kavri::provider
