/*
 * Runs a server runtime on a real store in a temporary directory and checks dispatch, receipts,
 * broadcast, replay, start maintenance and task liveness. The fixture's helpers send commands
 * through the blocking or the coroutine entry, and the parameterised suite repeats its tests for
 * both. A restart is played by dropping one runtime and opening another on the same directory,
 * after which the read models are compared. Many expected counts and sequences build on the two
 * events that seeding writes, so a change to the seed shifts them.
 */
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

#include "kavri/server/runtime/identity.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
namespace {

namespace asio = boost::asio;
using namespace testing;
using contracts::OrchestrationActorKind;

// The two entry points of the dispatch, which must behave alike.
enum class Entry { Blocking, Coroutine };
// GoogleTest appends this to the test name, so the two values must give different names made of
// letters, digits or underscores.
std::string entry_name(const ::testing::TestParamInfo<Entry>& info) {
  return info.param == Entry::Blocking ? "Blocking" : "Coroutine";
}

// Answers -1 when the statement cannot be prepared, yields no row or has no value in its first
// column. A broken query therefore cannot pass for a real count or for the stored 0 that one test
// expects.
std::int64_t query_int(const ServerRuntime& runtime, const std::string& sql) {
  return runtime.engine->with([&](CommandEngine& engine) -> std::int64_t {
    auto stmt = engine.store.db().prepare(sql);
    if (!stmt || !stmt->step()) return -1;
    auto v = stmt->column_int64(0);
    return v ? *v : -1;
  });
}

// Changes the database behind the engine's back: the read model in memory does not follow.
// ASSERT_TRUE returns from the lambda alone, so a failing statement marks the test as failed but
// does not end it.
void exec(const ServerRuntime& runtime, const std::string& sql) {
  runtime.engine->with([&](CommandEngine& engine) { ASSERT_TRUE(engine.store.db().execute(sql)) << sql; });
}

// Counts the events that are ready now, without waiting. The first item of another kind, such as a
// Lagged notice, ends the count and is consumed.
std::size_t drain(EventBroadcast::Receiver& receiver) {
  std::size_t n = 0;
  while (std::holds_alternative<StoredEvent>(receiver.try_recv())) ++n;
  return n;
}

class Runtime : public ::testing::Test {
 protected:
  // Can be called several times in one test on the same directory. To play a restart, let go of
  // the earlier runtime first, by leaving its scope or assigning an empty one.
  ServerRuntime open() {
    auto runtime = open_server_runtime(dir_.path());
    if (!runtime) ADD_FAILURE() << runtime.error().to_string();
    return std::move(*runtime);
  }
  // The single place where entry_ picks the path, so a test that dispatches through the helpers
  // needs no code of its own for the two entries.
  DispatchResult dispatch(const ServerRuntime& runtime, const contracts::OrchestrationCommand& command,
                          OrchestrationActorKind actor = OrchestrationActorKind::Client) {
    if (entry_ == Entry::Blocking) return dispatch_command(runtime, command, actor);
    return run_coroutine(async_dispatch_command(runtime, command, actor));
  }
  // For commands that must be accepted. A refusal is recorded as a failure and yields an empty
  // outcome, so the test runs on and later checks may fail as well.
  DispatchOutcome ok(const ServerRuntime& runtime, const contracts::OrchestrationCommand& command) {
    auto result = dispatch(runtime, command);
    if (!result) ADD_FAILURE() << store::engine_error_display(result.error());
    return result ? std::move(*result) : DispatchOutcome{};
  }
  // For commands that must be refused. An accepted one returns a marker that no expected error
  // text equals, so the comparison fails with a readable message.
  std::string failure(const ServerRuntime& runtime, const contracts::OrchestrationCommand& command) {
    auto result = dispatch(runtime, command);
    return result ? "<accepted>" : store::engine_error_display(result.error());
  }
  // Writes event 1 for the project and event 2 for the thread, the base of the counts in the
  // tests.
  void seed(const ServerRuntime& runtime) {
    ok(runtime, project_create("c-p1", "p1"));
    ok(runtime, thread_create("c-t1", "t1", "p1"));
  }

  // As a fixture member it outlives the runtimes that a test body holds as locals, so the store's
  // directory is still there when they close.
  TempDir dir_;
  Entry entry_ = Entry::Blocking;
};

// Tests that run through both entry points.
class RuntimeEntry : public Runtime, public ::testing::WithParamInterface<Entry> {
 protected:
  void SetUp() override { entry_ = GetParam(); }
};
// The empty first argument leaves out the instantiation prefix, so names read like
// RuntimeEntry.SomeTest/Blocking.
INSTANTIATE_TEST_SUITE_P(, RuntimeEntry, ::testing::Values(Entry::Blocking, Entry::Coroutine), entry_name);

TEST_P(RuntimeEntry, RepeatedCommandAnswersFromItsReceiptWithoutWritingOrBroadcasting) {
  auto runtime = open();
  ok(runtime, project_create("c-p1", "p1"));
  const DispatchOutcome first = ok(runtime, thread_create("c-t1", "t1", "p1"));
  ASSERT_EQ(first.stored_events.size(), 1u);

  // Subscribed after the first two dispatches, so anything drained below could come from the
  // repeated command alone.
  auto receiver = runtime.event_broadcast->subscribe();
  const DispatchOutcome again = ok(runtime, thread_create("c-t1", "t1", "p1"));
  EXPECT_EQ(again.sequence, first.sequence);
  EXPECT_TRUE(again.stored_events.empty());
  EXPECT_EQ(query_int(runtime, "SELECT COUNT(*) FROM events"), 2);
  EXPECT_EQ(drain(receiver), 0u);
}

TEST_P(RuntimeEntry, RejectedCommandIdsAnswerWithTheStoredText) {
  auto runtime = open();
  // Thread t1 does not exist yet, which is what makes the engine refuse the turn.
  const std::string refusal = failure(runtime, turn_start("c-turn", "t1"));
  ASSERT_TRUE(refusal.starts_with("command invariant failed (thread.turn.start): ")) << refusal;
  // The refusal leaves a receipt with sequence 0; had no row been written, query_int would answer
  // -1.
  EXPECT_EQ(query_int(runtime, "SELECT result_sequence FROM command_receipts WHERE command_id = 'c-turn'"), 0);

  seed(runtime);  // the thread exists now, but the id stays rejected
  EXPECT_EQ(failure(runtime, turn_start("c-turn", "t1")), "command c-turn was previously rejected: " + refusal);

  // With the stored text gone, the answer falls back to a fixed phrase after the same prefix.
  exec(runtime, "UPDATE command_receipts SET error = NULL WHERE command_id = 'c-turn'");
  EXPECT_EQ(failure(runtime, turn_start("c-turn", "t1")), "command c-turn was previously rejected: Previously rejected.");
  // The two events are those of the seed; none of the three refused turn starts added one.
  EXPECT_EQ(query_int(runtime, "SELECT COUNT(*) FROM events"), 2);
}

TEST_P(RuntimeEntry, CommandIdReusedForAnotherThreadIsAConflict) {
  auto runtime = open();
  seed(runtime);
  ok(runtime, thread_create("c-t2", "t2", "p1"));
  ok(runtime, assistant_delta("c-shared", "t1", "hi"));
  // Calls dispatch directly because the kind of the error is checked too, not just its text. The
  // command differs from the accepted one in its thread and its actor.
  auto reused = dispatch(runtime, assistant_delta("c-shared", "t2", "hi"), OrchestrationActorKind::Provider);
  ASSERT_FALSE(reused);
  EXPECT_TRUE(std::holds_alternative<store::EngineCommandIdReused>(reused.error()));
  EXPECT_EQ(store::engine_error_display(reused.error()), "command c-shared was already used for thread t1, not thread t2");
}

// With a page size P, the seed plus P-1 deltas makes P+1 events, read as P, 1, 0. The short page
// does not end the replay, the empty one does. The seed plus P-2 deltas fills one page exactly and
// still needs the empty read after it.
TEST_F(Runtime, ReplayReadsPagesUntilAnEmptyOneAndMatchesTheLiveModel) {
  struct Case {
    int deltas;  // on top of the two seed events
    std::vector<std::size_t> pages;
  };
  constexpr int page = static_cast<int>(kReplayPageSize);
  constexpr auto full = static_cast<std::size_t>(page);
  for (const Case& c : {Case{0, {2, 0}}, Case{page - 2, {full, 0}}, Case{page - 1, {full, 1, 0}},
                        Case{3 * page - 1, {full, full, full, 1, 0}}}) {
    TempDir dir;
    contracts::OrchestrationReadModel live;
    {
      auto runtime = open_server_runtime(dir.path());
      ASSERT_TRUE(runtime);
      seed(*runtime);
      for (int i = 0; i < c.deltas; ++i) ok(*runtime, assistant_delta("d" + std::to_string(i), "t1", "x"));
      // Copies the model out before the runtime closes at the end of this scope; the replay below
      // is compared with it.
      live = runtime->engine->with([](CommandEngine& e) { return e.read_model; });
    }
    std::vector<std::size_t> pages;
    // The hook receives the number of rows in each page, in reading order, including the final 0.
    auto replayed = open_server_runtime(dir.path(), {.on_page = [&](std::size_t n) { pages.push_back(n); }});
    ASSERT_TRUE(replayed);
    EXPECT_EQ(pages, c.pages) << c.deltas;
    auto model = replayed->engine->with([](CommandEngine& e) { return e.read_model; });
    EXPECT_EQ(model.snapshot_sequence, static_cast<std::uint64_t>(c.deltas + 2));
    EXPECT_EQ(model.threads, live.threads);
    EXPECT_EQ(model.projects, live.projects);
  }
}

// A tool call recorded by an older build as two rows with ids of their own.
contracts::OrchestrationCommand tool_row(std::string command_id, std::string activity_id, std::string kind,
                                         std::string created_at) {
  contracts::ThreadActivityAppendCommand command;
  command.command_id = contracts::CommandId::trusted(std::move(command_id));
  command.thread_id = contracts::ThreadId::trusted("t1");
  command.activity.id = contracts::EventId::trusted(std::move(activity_id));
  command.activity.kind = std::move(kind);
  command.activity.summary = "Command run";
  command.activity.payload = contracts::make_json_value_from_text(R"({"toolCallId":"call-1"})");
  // Copied here and moved on the next line; in the other order the activity would get a moved-from
  // string.
  command.activity.created_at = created_at;
  command.created_at = std::move(created_at);
  return command;
}

TEST_F(Runtime, TheStartPassAfterTheReplayLeavesTheReadModelAsARestartWouldFindIt) {
  {
    auto runtime = open();
    seed(runtime);
    ok(runtime, tool_row("provider:a", "row-1", "tool.started", "2026-02-01T00:00:01.000Z"));
    ok(runtime, tool_row("provider:b", "row-2", "tool.completed", "2026-02-01T00:00:02.000Z"));
  }
  auto runtime = open();
  auto activity_ids = [](const ServerRuntime& r) {
    return r.engine->with([](CommandEngine& engine) {
      std::vector<std::string> ids;
      for (const auto& activity : engine.read_model.threads.at(0).activities) ids.push_back(activity.id.str());
      return ids;
    });
  };
  // Opening replays the log as it is: the pass runs later, once the server listens.
  EXPECT_EQ(activity_ids(runtime), (std::vector<std::string>{"row-1", "row-2"}));
  // Two seed events and the two tool rows.
  EXPECT_EQ(query_int(runtime, "SELECT COUNT(*) FROM events"), 4);

  run_coroutine(async_run_start_maintenance(runtime));
  // The pass folds the two rows of call-1 into one, so 4 events become 3. The id of the remaining
  // activity is built from the thread and the call: tool:t1:call-1.
  EXPECT_EQ(query_int(runtime, "SELECT COUNT(*) FROM events"), 3);
  EXPECT_EQ(activity_ids(runtime), std::vector<std::string>{"tool:t1:call-1"});
  auto live = runtime.engine->with([](CommandEngine& e) { return e.read_model; });
  // Drops the running instance before the same directory is opened again. The model had to be
  // copied first, since it goes away with the engine.
  runtime = ServerRuntime{};
  auto restarted = open();
  auto replayed = restarted.engine->with([](CommandEngine& e) { return e.read_model; });
  EXPECT_EQ(replayed.threads, live.threads);
  EXPECT_EQ(replayed.snapshot_sequence, live.snapshot_sequence);
}

TEST_F(Runtime, UndecodableRowFailsStartUpWithContext) {
  {
    auto runtime = open();
    seed(runtime);
    // The decoder does not know this spelling of the actor kind, so the thread's creation event
    // can no longer be replayed.
    exec(runtime, "UPDATE events SET actor_kind = 'Client' WHERE sequence = 2");
  }
  auto failed = open_server_runtime(dir_.path());
  ASSERT_FALSE(failed);
  const auto chain = failed.error().chain();
  // Searched in the whole chain, so other context may be added around this entry without breaking
  // the test.
  EXPECT_NE(std::find(chain.begin(), chain.end(), "replaying event log"), chain.end());
  EXPECT_TRUE(failed.error().mentions("unknown actor kind")) << failed.error().to_string();
}

TEST_F(Runtime, MissingStoreDirectoryFailsWithOpeningContext) {
  // Two levels are missing, and the open fails instead of creating them.
  auto failed = open_server_runtime(dir_.path() / "missing" / "deeper");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain().front(), "opening state database");
}

contracts::OrchestrationCommand task_report(std::string command_id, std::string kind) {
  contracts::ThreadActivityAppendCommand c;
  c.command_id = contracts::CommandId::trusted(std::move(command_id));
  c.thread_id = contracts::ThreadId::trusted("t1");
  // Reads the id back from the command because the parameter was moved from above. Sharing one id
  // also means that a repeated report is the same command with the same activity.
  c.activity.id = contracts::EventId::trusted(c.command_id.str());
  c.activity.kind = std::move(kind);
  c.activity.summary = "task";
  c.activity.payload = contracts::make_json_value(*support::parse_json(R"({"taskId":"k1"})"));
  c.activity.created_at = c.created_at = "2026-02-01T00:00:02.000Z";
  return c;
}

class RecordingHooks : public RuntimeHooks {
 public:
  // Stores a copy of the text, since the view need not outlive the call.
  void trigger_claude_sync(std::string_view reason) override { syncs.emplace_back(reason); }
  std::vector<std::string> syncs;
};

// A repeat answered from its receipt must have no side effects. If the second c-started were
// applied again, finished task k1 would count as working once more; if the second session command
// were, the sync hook would fire twice.
TEST_P(RuntimeEntry, RepeatedTaskReportDoesNotReviveAFinishedTask) {
  auto runtime = open();
  auto hooks = std::make_shared<RecordingHooks>();
  // Set before the first dispatch, while the test keeps its own pointer to read the recorded
  // reasons afterwards.
  runtime.hooks = hooks;
  seed(runtime);
  ok(runtime, task_report("c-started", "task.started"));
  EXPECT_EQ(read_thread_liveness(*runtime.liveness, "t1"), BackgroundLiveness::Working);
  ok(runtime, task_report("c-done", "task.completed"));
  ok(runtime, task_report("c-started", "task.started"));  // answered from its receipt
  EXPECT_EQ(read_thread_liveness(*runtime.liveness, "t1"), std::nullopt);

  contracts::ThreadSessionSetCommand session{.command_id = contracts::CommandId::trusted("c-session"),
                                             .thread_id = contracts::ThreadId::trusted("t1"),
                                             .session = {},
                                             .created_at = "2026-02-01T00:00:03.000Z"};
  session.session.thread_id = session.thread_id;
  session.session.status = contracts::OrchestrationSessionStatus::Ready;
  session.session.updated_at = session.created_at;
  ok(runtime, session);
  ok(runtime, session);
  EXPECT_EQ(hooks->syncs, std::vector<std::string>{"a turn settled"});
}

// Inputs are milliseconds and the result is whole seconds, rounded down: 45,900 gives 45. The last
// case spans 2^64-1 milliseconds, which does not fit a signed 64-bit integer, so a plain signed
// subtraction would overflow.
TEST(ClampElapsedSeconds, NegativeSpansCountAsZero) {
  struct Case {
    std::int64_t from, to;
    std::uint64_t seconds;
  };
  for (const Case& c : {Case{0, 45'900, 45}, Case{10'000, 9'000, 0}, Case{5, 5, 0},
                        Case{INT64_MIN, INT64_MAX, UINT64_MAX / 1000}})
    EXPECT_EQ(clamp_elapsed_seconds(c.from, c.to), c.seconds) << c.from << " " << c.to;
}

// Eight times 1250 deltas make 10,000 events. Three listeners read along and must see them without
// gap or repeat, while a fourth reads nothing until the end and must lag. That last part needs a
// broadcast capacity below 10,000.
TEST_P(RuntimeEntry, ConcurrentDispatchesReachEveryListenerOnceInSequenceOrder) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1250;
  constexpr std::size_t kTotal = kThreads * kPerThread;
  auto runtime = open();
  seed(runtime);
  for (int t = 0; t < kThreads; ++t) ok(runtime, thread_create("c-w" + std::to_string(t), "w" + std::to_string(t), "p1"));

  std::vector<std::vector<std::uint64_t>> seen(3);
  std::vector<std::thread> listeners;
  std::vector<EventBroadcast::Receiver> receivers;
  // The vector is filled before a listener thread starts, because the threads hold references into
  // it and a later push_back could move the receivers. Subscribing after the thread creations
  // keeps those events out of the totals.
  for (int i = 0; i < 3; ++i) receivers.push_back(runtime.event_broadcast->subscribe());
  auto slow = runtime.event_broadcast->subscribe();  // reads only after every dispatch is done
  for (int i = 0; i < 3; ++i)
    listeners.emplace_back([&, i] {
      // Each listener writes to its own element of seen, so no lock is needed. It stops at the
      // full count, or earlier if the channel gives neither an event nor a lag.
      while (seen[i].size() < kTotal) {
        auto item = receivers[i].recv();
        if (auto* event = std::get_if<StoredEvent>(&item)) seen[i].push_back((*event)->sequence);
        else if (std::holds_alternative<Lagged>(item)) ADD_FAILURE() << "listener " << i << " lagged";
        else return;
      }
    });
  std::atomic<int> failures = 0;
  if (entry_ == Entry::Blocking) {
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&, t] {
        // Ids such as w3-17 must not repeat: a repeat would be answered from its receipt and
        // broadcast nothing, leaving the listeners waiting for the full count.
        const std::string thread = "w" + std::to_string(t);
        for (int i = 0; i < kPerThread; ++i)
          if (!dispatch_command(runtime, assistant_delta(thread + "-" + std::to_string(i), thread, "x"),
                                OrchestrationActorKind::Provider))
            ++failures;
      });
    for (auto& w : writers) w.join();
  } else {
    // Many more dispatching coroutines than threads: the waits for the engine lock must not hold threads.
    constexpr int kCoroutines = kThreads * 10;
    asio::thread_pool pool(kThreads);
    for (int c = 0; c < kCoroutines; ++c)
      asio::co_spawn(pool, [&, c]() -> asio::awaitable<void> {
        const std::string thread = "w" + std::to_string(c % kThreads);
        // 80 coroutines with 125 deltas each give the same 10,000. Ten of them share a thread, for
        // example 0, 8 and 16 all write to w0, so the command id carries the coroutine number as
        // well.
        for (std::size_t i = 0; i < kTotal / kCoroutines; ++i) {
          auto command = assistant_delta(thread + "-" + std::to_string(c) + "-" + std::to_string(i), thread, "x");
          auto dispatched = async_dispatch_command(runtime, std::move(command), OrchestrationActorKind::Provider);
          if (!co_await std::move(dispatched)) ++failures;
        }
      }, asio::detached);
    // Waits for the spawned coroutines to finish, which also keeps the locals they capture by
    // reference alive long enough.
    pool.join();
  }
  for (auto& l : listeners) l.join();
  EXPECT_EQ(failures, 0);

  for (const auto& sequences : seen) {
    ASSERT_EQ(sequences.size(), kTotal);
    // A step of exactly one rules out gaps, repeats and reordering in a single check.
    for (std::size_t i = 1; i < sequences.size(); ++i) ASSERT_EQ(sequences[i], sequences[i - 1] + 1);
  }
  auto first = slow.try_recv();
  ASSERT_TRUE(std::holds_alternative<Lagged>(first));
  // The lag notice comes first and counts what was dropped: the total minus what the channel still
  // holds.
  EXPECT_EQ(std::get<Lagged>(first).count, kTotal - kEventBroadcastCapacity);
  // The loop below reuses first as storage, so the event pointer stays valid while its sequence is
  // read. What remains must be the newest events, up to the last one the other listeners saw.
  std::vector<std::uint64_t> rest;
  while (auto* event = std::get_if<StoredEvent>(&(first = slow.try_recv()))) rest.push_back((*event)->sequence);
  ASSERT_EQ(rest.size(), kEventBroadcastCapacity);
  EXPECT_EQ(rest.back(), seen[0].back());
  EXPECT_EQ(rest.front(), seen[0][kTotal - kEventBroadcastCapacity]);
}

}  // namespace
}  // namespace kavri::server
