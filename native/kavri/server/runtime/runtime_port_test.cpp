/*
 * Checks the queries over a read model and the port functions that dispatch commands, keep
 * provider cursors and fetch events. The query tests build a model by hand and call the functions
 * on it directly, with no store behind them. The Port tests open a runtime on a private directory
 * that SetUp seeds with one project and one thread, so the next accepted event gets sequence 3.
 * The last test repeats the port calls through their coroutine forms and expects matching answers.
 */
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/runtime/runtime_port.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server {
namespace {

using namespace contracts;
using Known = std::set<std::string, std::less<>>;

// Appends a thread under project p1 and hands back a reference into model.threads. Finish with
// that reference before the next call, because another push_back may move the elements. The
// reindex runs before the caller sets a session, turn or deletion time, so it does not see those
// writes.
OrchestrationThread& add_port_thread(OrchestrationReadModel& model, std::string id) {
  OrchestrationThread thread;
  thread.id = ThreadId::trusted(std::move(id));
  thread.project_id = ProjectId::trusted("p1");
  model.threads.push_back(std::move(thread));
  core::reindex_read_model(model);
  return model.threads.back();
}

// The default time equals the cutoff of the stale query below, so a session built without a time
// sits exactly on that boundary.
OrchestrationSession session(OrchestrationSessionStatus status, std::optional<std::string> active_turn,
                             std::string updated_at = "2026-01-01T10:00:00.000Z") {
  OrchestrationSession s;
  s.status = status;
  if (active_turn) s.active_turn_id = TurnId::trusted(*active_turn);
  s.updated_at = std::move(updated_at);
  return s;
}

TEST(RuntimeQueries, BusyAndStaleThreads) {
  OrchestrationReadModel model;
  add_port_thread(model, "ready-with-turn").session = session(OrchestrationSessionStatus::Ready, "turn-1");
  add_port_thread(model, "running").session = session(OrchestrationSessionStatus::Running, std::nullopt);
  add_port_thread(model, "idle").session = session(OrchestrationSessionStatus::Idle, std::nullopt);
  add_port_thread(model, "no-session").latest_turn = OrchestrationLatestTurn{.turn_id = TurnId::trusted("t")};
  auto& deleted = add_port_thread(model, "deleted");
  deleted.session = session(OrchestrationSessionStatus::Running, "turn-2");
  deleted.deleted_at = "2026-01-02T00:00:00.000Z";
  // "soon" is not a timestamp, so there is no age to compare, and the thread stays out of the
  // stale list despite its Starting status.
  add_port_thread(model, "unparsable").session = session(OrchestrationSessionStatus::Starting, std::nullopt, "soon");
  // One millisecond past the cutoff is enough to keep a session with an active turn out of the
  // stale list.
  add_port_thread(model, "later").session =
      session(OrchestrationSessionStatus::Starting, "turn-3", "2026-01-01T10:00:00.001Z");

  struct Case {
    std::string thread;
    bool busy;
  };
  for (const Case& c : {Case{"ready-with-turn", true}, Case{"running", true}, Case{"idle", false},
                        Case{"no-session", false}, Case{"missing", false}})
    EXPECT_EQ(query_thread_busy(model, c.thread), c.busy) << c.thread;

  // The list goes by other evidence than query_thread_busy: it returns no-session, which has a
  // latest turn but no session, while the check above calls that thread not busy.
  EXPECT_EQ(query_busy_threads(model, Known{"later"}), (std::vector<std::string>{"no-session"}));
  const auto cutoff = *core::parse_system_time("2026-01-01T10:00:00.000Z");
  // The bool tells whether the id is in the known set: running is, ready-with-turn is not. Both
  // were updated exactly at the cutoff, so the bound is inclusive. The deleted thread is just as
  // old and running, yet it is left out.
  EXPECT_EQ(query_stale_busy_threads(model, Known{"running"}, cutoff),
            (std::vector<std::pair<std::string, bool>>{{"ready-with-turn", false}, {"running", true}}));
  EXPECT_EQ(query_active_turn_id(model, "ready-with-turn"), "turn-1");
  EXPECT_EQ(query_active_turn_id(model, "running"), std::nullopt);
  EXPECT_EQ(query_thread_session(model, "idle")->status, OrchestrationSessionStatus::Idle);
  EXPECT_EQ(query_thread_session(model, "no-session"), std::nullopt);
}

// For k1 the search passes over the array payload, the payload without an id and the blank id,
// ignores tool.started because of its kind, and ends at the oldest activity, whose id is trimmed
// to tool-1.
TEST(RuntimeQueries, TaskToolUseWalksBackToTheNewestIdWithAToolUse) {
  OrchestrationReadModel model;
  auto& thread = add_port_thread(model, "t1");
  auto activity = [&](std::string kind, std::string payload) {
    OrchestrationThreadActivity a;
    a.kind = std::move(kind);
    a.payload = make_json_value(*support::parse_json(payload));
    thread.activities.push_back(std::move(a));
  };
  activity("task.started", R"({"taskId":"k1","toolUseId":"  tool-1 \n"})");
  activity("tool.started", R"({"taskId":"k1","toolUseId":"other"})");
  activity("task.started", R"({"taskId":"k2","toolUseId":"tool-2"})");
  activity("task.progress", R"({"taskId":"k1","toolUseId":"   "})");
  activity("task.progress", R"({"taskId":"k1"})");
  activity("task.progress", R"(["k1"])");

  EXPECT_EQ(query_task_tool_use(model, "t1", "k1"), "tool-1");
  EXPECT_EQ(query_task_tool_use(model, "t1", "k2"), "tool-2");
  EXPECT_EQ(query_task_tool_use(model, "t1", "k3"), std::nullopt);
  EXPECT_EQ(query_task_tool_use(model, "missing", "k1"), std::nullopt);
}

TEST(RuntimeQueries, TitleTranscriptLabelsEveryNonUserMessageAssistant) {
  OrchestrationReadModel model;
  add_port_thread(model, "empty");
  auto& thread = add_port_thread(model, "t1");
  for (auto [role, text] : {std::pair{OrchestrationMessageRole::User, "fix it"},
                            std::pair{OrchestrationMessageRole::Assistant, "done"},
                            std::pair{OrchestrationMessageRole::System, "note"}}) {
    OrchestrationMessage m;
    m.role = role;
    m.text = text;
    thread.messages.push_back(std::move(m));
  }
  EXPECT_EQ(query_title_transcript(model, "t1"), "User: fix it\n\nAssistant: done\n\nAssistant: note");
  // A thread without messages gives an empty transcript, which a caller can tell apart from the
  // nullopt of an unknown thread.
  EXPECT_EQ(query_title_transcript(model, "empty"), "");
  EXPECT_EQ(query_title_transcript(model, "missing"), std::nullopt);
}

class Port : public ::testing::Test {
 protected:
  // Dispatching through the port answers nullopt on success and the error text otherwise. A fatal
  // failure here makes GoogleTest skip the test body, so the tests can count on sequence 1 for the
  // project and 2 for the thread.
  void SetUp() override {
    auto opened = open_server_runtime(dir_.path());
    ASSERT_TRUE(opened) << opened.error().to_string();
    runtime_ = std::move(*opened);
    ASSERT_EQ(dispatch_via_port(runtime_, testing::project_create("c-p1", "p1")), std::nullopt);
    ASSERT_EQ(dispatch_via_port(runtime_, testing::thread_create("c-t1", "t1", "p1")), std::nullopt);
  }
  // Declared before runtime_ and therefore destroyed after it, so the directory is removed once
  // the fixture's runtime is gone.
  testing::TempDir dir_;
  ServerRuntime runtime_;
};

TEST_F(Port, DispatchAnswersTheEngineErrorText) {
  // SetUp already used c-t1 for thread t1, so the same id naming t2 is refused.
  EXPECT_EQ(dispatch_internal_via_port(
                runtime_, std::get<ThreadMessageAssistantDeltaCommand>(testing::assistant_delta("c-t1", "t2", "x"))),
            "command c-t1 was already used for thread t1, not thread t2");
  // Still 2, from the two seed commands: the refused one did not advance the model.
  EXPECT_EQ(run_read_model_query(runtime_, [](const OrchestrationReadModel& m) { return m.snapshot_sequence; }), 2u);
}

TEST_F(Port, ProviderCursorsRoundTripAndLookUpTheirThread) {
  EXPECT_EQ(read_provider_cursor(runtime_, "t1"), std::nullopt);
  save_provider_cursor(runtime_, "t1", "claudeAgent", "sess-1", "resume-9");
  EXPECT_EQ(read_provider_cursor(runtime_, "t1"), (ProviderCursor{"claudeAgent", "sess-1", "resume-9"}));
  EXPECT_EQ(lookup_provider_session_thread(runtime_, "claudeAgent", "sess-1"), "t1");
  EXPECT_EQ(lookup_provider_session_thread(runtime_, "claudeAgent", "sess-2"), std::nullopt);

  // Without its table the next save must fail, and the port reports that through the log instead
  // of to the caller.
  runtime_.engine->with([](CommandEngine& e) { ASSERT_TRUE(e.store.db().execute("DROP TABLE provider_sessions")); });
  support::log::Capture capture;
  save_provider_cursor(runtime_, "t1", "claudeAgent", "sess-1", std::nullopt);
  // Counted before the read below, so the single line belongs to the save.
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.lines()[0].starts_with("WARN kavri_server::runtime: saving provider cursor failed"))
      << capture.lines()[0];
  EXPECT_EQ(read_provider_cursor(runtime_, "t1"), std::nullopt);
}

TEST_F(Port, ThreadEventsComeWithTheHeadSequence) {
  ASSERT_EQ(dispatch_via_port(runtime_, testing::thread_create("c-t2", "t2", "p1")), std::nullopt);
  // The log now holds p1, t1 and t2 at sequences 1, 2 and 3. The page lists t1's event alone, but
  // its head is that of the whole log, 3 and not 2.
  auto page = fetch_thread_events_after(runtime_, "t1", 0, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->head_sequence, 3);
  ASSERT_EQ(page->events.size(), 1u);
  EXPECT_EQ(page->events[0].sequence, 2u);
  // The starting sequence is exclusive: after 1 come events 2 and 3.
  auto all = fetch_events_after(runtime_, 1, 10);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
}

TEST_F(Port, CoroutineFormsGiveTheSameAnswers) {
  auto delta = std::get<ThreadMessageAssistantDeltaCommand>(testing::assistant_delta("c-t1", "t2", "x"));
  EXPECT_EQ(testing::run_coroutine(async_dispatch_internal_via_port(runtime_, delta)),
            "command c-t1 was already used for thread t1, not thread t2");
  // The refused dispatch above used up no sequence, so this thread's event becomes number 3, as
  // the checks below expect.
  EXPECT_EQ(testing::run_coroutine(async_dispatch_via_port(runtime_, testing::thread_create("c-t2", "t2", "p1"))),
            std::nullopt);
  EXPECT_EQ(testing::run_coroutine(async_run_read_model_query(
                runtime_, [](const OrchestrationReadModel& m) { return m.snapshot_sequence; })),
            3u);

  testing::run_coroutine(async_save_provider_cursor(runtime_, "t1", "claudeAgent", "sess-1", "resume-9"));
  EXPECT_EQ(testing::run_coroutine(async_read_provider_cursor(runtime_, "t1")),
            (ProviderCursor{"claudeAgent", "sess-1", "resume-9"}));
  EXPECT_EQ(testing::run_coroutine(async_lookup_provider_session_thread(runtime_, "claudeAgent", "sess-1")), "t1");
  // The same session id under another provider finds nothing, so the lookup matches on both
  // values.
  EXPECT_EQ(testing::run_coroutine(async_lookup_provider_session_thread(runtime_, "codex", "sess-1")), std::nullopt);

  auto page = testing::run_coroutine(async_fetch_thread_events_after(runtime_, "t2", 0, 10));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->head_sequence, 3);
  ASSERT_EQ(page->events.size(), 1u);
  EXPECT_EQ(page->events[0].sequence, 3u);
  auto all = testing::run_coroutine(async_fetch_events_after(runtime_, 1, 10));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
}

}  // namespace
}  // namespace kavri::server
