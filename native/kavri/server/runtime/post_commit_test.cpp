/*
 * Feeds hand-built events to run_post_commit_effects on a runtime opened in a temporary directory,
 * and checks the hook calls and session pins that come out. The fixture creates one project and
 * one thread by dispatching commands. The events under test are neither stored nor folded, so a
 * test that needs a latest turn or messages edits the read model itself first. The splitting of
 * workspace roots is tested separately, without a runtime.
 */
#include "kavri/server/runtime/post_commit.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
namespace {

using namespace contracts;

// Records what the hooks receive. It is passed to the function directly and not installed in the
// runtime, so the dispatches in SetUp leave no entries here.
class PostCommitHooks : public RuntimeHooks {
 public:
  void send_time_heartbeat(UsageMemory&, const UsageHeartbeat& h) override { heartbeats.push_back(h); }
  void send_turn_finished_notice(const TurnFinishedNotice& n) override { notices.push_back(n); }
  // Copies the reason into a string, because a view may not outlive the call.
  void trigger_claude_sync(std::string_view reason) override { syncs.emplace_back(reason); }
  std::vector<UsageHeartbeat> heartbeats;
  std::vector<TurnFinishedNotice> notices;
  std::vector<std::string> syncs;
};

// Sets the body alone, the one part of an event the effects read.
OrchestrationEvent event(EventBody body) {
  OrchestrationEvent e;
  e.body = std::move(body);
  return e;
}

OrchestrationEvent stats(std::string thread, std::string payload) {
  OrchestrationThreadActivity activity;
  activity.kind = "turn.stats";
  // The parse result is dereferenced unchecked, so the payload must be valid JSON, though it need
  // not be an object.
  activity.payload = make_json_value(*support::parse_json(payload));
  return event(ThreadActivityAppended{ThreadId::trusted(std::move(thread)), std::move(activity)});
}

OrchestrationEvent session_set_event(OrchestrationSessionStatus status, std::string updated_at) {
  OrchestrationSession session;
  session.status = status;
  session.updated_at = std::move(updated_at);
  return event(ThreadSessionSet{ThreadId::trusted("t1"), session});
}

class PostCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_server_runtime(dir_.path());
    ASSERT_TRUE(opened);
    runtime_ = std::move(*opened);
    // The project goes first because the thread refers to it. A failed assertion here keeps the
    // test body from running.
    ASSERT_EQ(dispatch_via_port(runtime_, testing::project_create("c-p1", "p1")), std::nullopt);
    ASSERT_EQ(dispatch_via_port(runtime_, testing::thread_create("c-t1", "t1", "p1")), std::nullopt);
  }
  // Runs under the engine lock, as a real dispatch does. Each call starts with an empty follow-up
  // list, while the records in hooks_ add up over the whole test.
  std::vector<SessionPinUpdate> run(const std::vector<OrchestrationEvent>& events) {
    std::vector<SessionPinUpdate> follow_ups;
    runtime_.engine->with([&](CommandEngine& e) { run_post_commit_effects(e, hooks_, *runtime_.usage, events, follow_ups); });
    return follow_ups;
  }
  // Changes the model in memory only, not the store. It relies on SetUp having created "t1", since
  // the lookup is not checked.
  void edit_thread(const std::function<void(OrchestrationThread&)>& edit) {
    runtime_.engine->with([&](CommandEngine& e) { edit(*core::find_thread(e.read_model, "t1")); });
  }

  // Declared before runtime_, and so destroyed after it: the store is closed while its directory
  // still exists.
  testing::TempDir dir_;
  ServerRuntime runtime_;
  PostCommitHooks hooks_;
};

TEST_F(PostCommit, UsageHeartbeatReadsOnlyPlainNonNegativeCounters) {
  run({stats("t1", R"({"inputTokens":1200,"outputTokens":300,"apiCalls":2,"toolCalls":-1})"),
       stats("t1", R"({"inputTokens":1.5,"outputTokens":1e3,"apiCalls":"2"})"), stats("t1", "[1]"),
       stats("missing", R"({"inputTokens":1})")});
  // Four events give three heartbeats: odd counters or an array payload still send one, but the
  // unknown thread sends none.
  ASSERT_EQ(hooks_.heartbeats.size(), 3u);
  EXPECT_EQ(hooks_.heartbeats[0], (UsageHeartbeat{"t1", "project", "gpt-5", std::nullopt, 1200, 300, 2, 0}));
  for (int i : {1, 2})
    EXPECT_EQ(hooks_.heartbeats[i], (UsageHeartbeat{"t1", "project", "gpt-5", std::nullopt, 0, 0, 0, 0}));
}

TEST_F(PostCommit, PoolAccountChangeQueuesAPinOnlyForClaudeSessions) {
  const QlixThreadAccount account{"acc-1", "Work"};
  const auto pin = event(ThreadQlixAccountSet{ThreadId::trusted("t1"), account, "2026-01-01T00:00:00.000Z"});
  EXPECT_TRUE(run({pin}).empty());  // no stored session
  // The same event now finds a stored session, but of another provider, so still nothing is
  // queued.
  save_provider_cursor(runtime_, "t1", "codex", "codex-1", std::nullopt);
  EXPECT_TRUE(run({pin}).empty());
  save_provider_cursor(runtime_, "t1", "claudeAgent", "claude-1", std::nullopt);
  EXPECT_EQ(run({pin}), (std::vector<SessionPinUpdate>{{"claude-1", account}}));
  // Taking the account away must also reach the session, as a pin without an account.
  EXPECT_EQ(run({event(ThreadQlixAccountSet{ThreadId::trusted("t1"), std::nullopt, "2026-01-01T00:00:00.000Z"})}),
            (std::vector<SessionPinUpdate>{{"claude-1", std::nullopt}}));
}

TEST_F(PostCommit, SettledTurnSendsNoticeSyncAndCompacts) {
  // Running is passed over and Ready settles, which accounts for the single sync below.
  run({session_set_event(OrchestrationSessionStatus::Running, "2026-01-01T10:00:45.900Z"),
       session_set_event(OrchestrationSessionStatus::Ready, "2026-01-01T10:00:45.900Z")});
  EXPECT_TRUE(hooks_.notices.empty());  // no latest turn yet
  EXPECT_EQ(hooks_.syncs, std::vector<std::string>{"a turn settled"});

  edit_thread([](OrchestrationThread& t) {
    t.latest_turn = OrchestrationLatestTurn{};
    t.latest_turn->turn_id = TurnId::trusted("turn-1");
    t.latest_turn->started_at = "2026-01-01T10:00:00.000Z";
    t.branch = "main";
    // The backward search skips the blank reply and the user's "thanks", then stops at " final\n"
    // before it reaches "first".
    for (auto [role, text] : {std::pair{OrchestrationMessageRole::Assistant, "first"},
                              std::pair{OrchestrationMessageRole::Assistant, " final\n"},
                              std::pair{OrchestrationMessageRole::User, "thanks"},
                              std::pair{OrchestrationMessageRole::Assistant, " \t "}}) {
      OrchestrationMessage m;
      m.role = role;
      m.text = text;
      t.messages.push_back(std::move(m));
    }
  });
  run({session_set_event(OrchestrationSessionStatus::Idle, "2026-01-01T10:00:45.900Z"),
       session_set_event(OrchestrationSessionStatus::Error, "2026-01-01T09:59:00.000Z")});
  ASSERT_EQ(hooks_.notices.size(), 2u);
  // From 10:00:00.000 to 10:00:45.900 is 45,900 ms, which whole-number division cuts to 45
  // seconds. The summary keeps its leading space and line break.
  EXPECT_EQ(hooks_.notices[0], (TurnFinishedNotice{"project", "main", 45, " final\n"}));
  EXPECT_EQ(hooks_.notices[1].duration_seconds, 0u);  // updated before the turn began
}

TEST(ProjectName, IsTheLastComponentOfTheWorkspaceRoot) {
  // Covers a trailing slash, a bare root, a drive root, backslashes and an empty root; the failing
  // root is printed with the mismatch.
  for (auto [root, name] : {std::pair{"/work/app", "app"}, std::pair{"/work/app/", "app"}, std::pair{"/", ""},
                            std::pair{"C:\\", ""}, std::pair{"C:\\src\\kavri", "kavri"}, std::pair{"", ""}})
    EXPECT_EQ(project_name_of(root), name) << root;
}

}  // namespace
}  // namespace kavri::server
