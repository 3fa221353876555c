// The cloud sync loop end to end: a real store and runtime, the loopback account service, and a clock that
// moves only when the check moves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <vector>

#include "kavri/store/store/rows.hpp"
#include "kavri/sync/testing/loop_harness_test.hpp"

namespace kavri::sync {
namespace {

using namespace std::chrono_literals;
using testing::AccountServiceStandIn;
using testing::Duration;
using testing::eventually;
using testing::LoopHarness;

// Both ends are included: `range(1001, 1200)` has 200 values. `to` must not be below `from`,
// because the size is computed unsigned.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> out(to - from + 1);
  std::iota(out.begin(), out.end(), from);
  return out;
}

// Matches the whole line, fields included, so the order and form of the logged fields are pinned
// too.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// 1200 events leave as 500, 500 and 200. The first sleep asked of the timers is the idle wait, so
// waiting for it makes sure that the third batch is marked and logged and that the loop has read
// an empty store before the checks run.
TEST(CloudSyncLoop, DrainsABacklogInBatchesOfFiveHundredThenWakesOnTheNextEvent) {
  server::testing::TempDir dir;
  LoopHarness h(dir.path());
  h.store_projects(1200);
  h.start();
  ASSERT_TRUE(eventually([&] { return h.unsynced() == 0 && h.timers.asked().size() == 1; })) << h.unsynced();
  ASSERT_EQ(h.batch_sizes(), (std::vector<std::size_t>{500, 500, 200}));
  const auto requests = h.service.requests();
  EXPECT_EQ(requests[0].sequences(), range(1, 500));
  // Sequences carry on from one batch to the next with no gap or overlap, because each read starts
  // at the oldest event not yet marked.
  EXPECT_EQ(requests[2].sequences(), range(1001, 1200));
  // One right after the other: the clock never moved.
  EXPECT_EQ(requests[0].at, requests[2].at);
  const auto lines = h.lines();
  EXPECT_EQ(count_prefix(lines, "DEBUG kavri_server: synced events "), 3u);
  EXPECT_TRUE(has_line(lines, "DEBUG kavri_server: synced events count=500 through=1000"));
  EXPECT_TRUE(has_line(lines, "DEBUG kavri_server: synced events count=200 through=1200"));
  // Idle: the next read is a minute away, and a stored event wakes the loop before that.
  EXPECT_EQ(h.timers.asked()[0], Duration(60s));
  h.store_projects(1, 1201);
  ASSERT_TRUE(eventually([&] { return h.unsynced() == 0 && h.service.request_count() == 4; }));
  EXPECT_EQ(h.service.requests()[3].sequences(), std::vector<std::uint64_t>{1201});
  // The clock still has not moved, so it was the broadcast and not the idle limit that woke the
  // loop.
  EXPECT_EQ(h.service.requests()[3].at, requests[0].at);
}

TEST(CloudSyncLoop, ReadsTheStoreAgainAfterAMinuteWithoutEvents) {
  server::testing::TempDir dir;
  LoopHarness h(dir.path());
  h.start();
  // The first sleep means that the loop has already read the store and found it empty. Without
  // this wait the first cycle could pick up the row inserted below, and the test would not reach
  // the idle read.
  ASSERT_TRUE(h.timers.wait_for_sleeps(1));
  const auto started = h.timers.now();
  // A row that reaches the store without the broadcast: only the idle read finds it.
  h.runtime.engine->with([](server::CommandEngine& engine) {
    contracts::OrchestrationEvent event;
    event.event_id = contracts::EventId::trusted("evt-quiet");
    event.aggregate_kind = contracts::OrchestrationAggregateKind::Project;
    event.aggregate_id = "p-quiet";
    event.occurred_at = "2026-03-01T09:15:00.000Z";
    event.body = contracts::ProjectDeleted{.project_id = contracts::ProjectId::trusted("p-quiet"),
                                           .deleted_at = "2026-03-01T09:15:00.000Z"};
    // Inserted straight into the database, so nothing is sent on the broadcast and the loop stays
    // asleep.
    ASSERT_TRUE(store::insert_event_row(engine.store.db(), event, std::nullopt));
  });
  EXPECT_EQ(h.service.request_count(), 0u);
  h.advance(60s);
  ASSERT_TRUE(h.service.wait_for_requests(1, 30s));
  // Exactly one idle period on the test clock: the read came neither early nor on some other wake.
  EXPECT_EQ(h.service.requests()[0].at - started, Duration(60s));
  ASSERT_TRUE(eventually([&] { return h.unsynced() == 0; }));
}

// Nine refusals walk the batch down by integer halves from 500 to 1. The first eight shrink it;
// the ninth meets a batch of one, counts as the first failure and waits 10 seconds.
TEST(CloudSyncLoop, TooLargeHalvesWithoutWaitingThenSuccessesDoubleBackToFiveHundred) {
  server::testing::TempDir dir;
  LoopHarness h(dir.path());
  h.store_projects(1200);
  h.service.script(std::vector<AccountServiceStandIn::Answer>(9, AccountServiceStandIn::with_status(413)));
  h.start();
  ASSERT_TRUE(h.timers.wait_for_sleeps(1));
  EXPECT_EQ(h.timers.asked()[0], Duration(10s));
  EXPECT_EQ(h.batch_sizes(), (std::vector<std::size_t>{500, 250, 125, 62, 31, 15, 7, 3, 1}));
  h.advance(10s);
  ASSERT_TRUE(eventually([&] { return h.unsynced() == 0 && h.timers.asked().size() == 2; }));
  // After the wait, one event goes through and each success doubles the size. 1 + 2 + 4 + … + 256
  // is 511, the next step is held at 500, and 1200 - 1011 leaves 189 for the last batch.
  EXPECT_EQ(h.batch_sizes(), (std::vector<std::size_t>{500, 250, 125, 62, 31, 15, 7, 3, 1, 1, 2, 4, 8, 16, 32, 64,
                                                       128, 256, 500, 189}));
  const auto requests = h.service.requests();
  ASSERT_EQ(requests.size(), 20u);
  // Request 8 is the ninth refusal. It has the same clock time as the first, so halving never
  // waited; the 10 seconds lie between it and the next request.
  EXPECT_EQ(requests[8].at, requests[0].at);
  EXPECT_EQ(requests[9].at - requests[8].at, Duration(10s));
  EXPECT_EQ(requests[9].sequences(), std::vector<std::uint64_t>{1});
  const auto lines = h.lines();
  // Eight and not nine, because the refusal of the batch of one is logged as a failed push
  // instead.
  EXPECT_EQ(count_prefix(lines, "DEBUG kavri_server: batch too large, shrinking "), 8u);
  EXPECT_TRUE(has_line(lines, "DEBUG kavri_server: batch too large, shrinking batch=62"));
  EXPECT_TRUE(has_line(lines, "DEBUG kavri_server: batch too large, shrinking batch=1"));
  EXPECT_TRUE(has_line(
      lines, "WARN kavri_server: cloud sync push failed error=\"the control plane rejected the batch as too large\" "
             "wait_secs=10"));
}

// Seven dropped connections run through the back-off up to its cap, which the sixth wait reaches
// and the seventh repeats.
TEST(CloudSyncLoop, TransportFailuresBackOffAndOneGoodCycleResetsTheCount) {
  server::testing::TempDir dir;
  LoopHarness h(dir.path());
  h.store_projects(3);
  h.service.script(std::vector<AccountServiceStandIn::Answer>(7, AccountServiceStandIn::hanging_up()));
  h.start();
  const std::vector<Duration> waits{10s, 20s, 40s, 80s, 160s, 300s, 300s};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    // The sleep must have been asked for before the clock moves, so each round waits for its own
    // sleep and advances by exactly that long. The events stay unsynced all the while.
    ASSERT_TRUE(h.timers.wait_for_sleeps(i + 1));
    EXPECT_EQ(h.timers.asked()[i], waits[i]) << i;
    EXPECT_EQ(h.unsynced(), 3u);
    h.advance(waits[i]);
  }
  // Eight sleeps: seven back-offs, then the idle wait after the push that worked.
  ASSERT_TRUE(eventually([&] { return h.unsynced() == 0 && h.timers.asked().size() == 8; }));
  EXPECT_EQ(h.timers.asked()[7], Duration(60s));  // idle after the good cycle
  const auto requests = h.service.requests();
  ASSERT_EQ(requests.size(), 8u);
  // The gap before each request equals the wait that came before it, and each attempt carries the
  // same three events.
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].at - requests[i - 1].at, waits[i - 1]) << i;
    EXPECT_EQ(requests[i].sequences(), range(1, 3));
  }
  EXPECT_EQ(count_prefix(h.lines(), "WARN kavri_server: cloud sync push failed error=\"http: "), 7u);
  // The same count as with the longer prefix, so no failure other than an HTTP one was logged.
  EXPECT_EQ(count_prefix(h.lines(), "WARN kavri_server: cloud sync push failed"), 7u);

  // The count starts again: the next failure waits 10 seconds, and an event stored during that sleep waits for it.
  h.service.script({AccountServiceStandIn::hanging_up()});
  // The failing answer is scripted before this event is stored, since storing it wakes the idle
  // loop at once.
  h.store_projects(1, 4);
  ASSERT_TRUE(h.timers.wait_for_sleeps(9));
  EXPECT_EQ(h.timers.asked()[8], Duration(10s));
  h.store_projects(1, 5);
  // Still nine requests: the event stored during the back-off has started no push of its own.
  // After the sleep it leaves together with the one that failed.
  EXPECT_EQ(h.service.request_count(), 9u);
  h.advance(10s);
  ASSERT_TRUE(eventually([&] { return h.unsynced() == 0 && h.service.request_count() == 10; }));
  EXPECT_EQ(h.service.requests()[9].sequences(), range(4, 5));
}

// The service confirms 41 of 57 events. None may be marked, and the shortfall is handled as an
// ordinary failure with the first back-off.
TEST(CloudSyncLoop, AnAcknowledgementShortOfTheBatchMarksNothingAndPushesItAgain) {
  server::testing::TempDir dir;
  LoopHarness h(dir.path());
  h.store_projects(57);
  h.service.script({AccountServiceStandIn::with_status(200, R"({"ackedThrough":41,"head":41})")});
  h.start();
  ASSERT_TRUE(h.timers.wait_for_sleeps(1));
  EXPECT_EQ(h.timers.asked()[0], Duration(10s));
  EXPECT_EQ(h.unsynced(), 57u);
  EXPECT_TRUE(has_line(h.lines(), "WARN kavri_server: cloud sync push failed error=\"control plane response: "
                                  "acknowledged 41 but sent through 57\" wait_secs=10"));
  h.advance(10s);
  ASSERT_TRUE(eventually([&] { return h.unsynced() == 0; }));
  const auto requests = h.service.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Byte-equal bodies: the second push repeats the whole batch and does not begin at event 42.
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(requests[1].sequences(), range(1, 57));
}

// Two events are sent and 900 is acknowledged. Event 3, stored afterwards, must still count as
// unsynced and be pushed, so the higher number must not be kept as a mark for later events.
TEST(CloudSyncLoop, AHigherAcknowledgementMarksOnlyTheBatch) {
  server::testing::TempDir dir;
  LoopHarness h(dir.path());
  h.store_projects(2);
  h.service.script({AccountServiceStandIn::with_status(200, R"({"ackedThrough":900})")});
  h.start();
  ASSERT_TRUE(eventually([&] { return h.unsynced() == 0 && h.timers.asked().size() == 1; }));
  h.store_projects(1, 3);
  ASSERT_TRUE(eventually([&] { return h.unsynced() == 0 && h.service.request_count() == 2; }));
  EXPECT_EQ(h.service.requests()[1].sequences(), std::vector<std::uint64_t>{3});
}

// Both statuses end the task itself, so events stored later stay in the log and nothing more is
// sent.
TEST(CloudSyncLoop, ARejectedSessionStopsTheLoopForTheLifeOfTheProcess) {
  for (const int status : {401, 403}) {
    SCOPED_TRACE(status);
    server::testing::TempDir dir;
    LoopHarness h(dir.path());
    h.store_projects(2);
    h.service.script({AccountServiceStandIn::with_status(status)});
    h.start();
    ASSERT_TRUE(eventually([&] { return h.task.finished(); }));
    EXPECT_TRUE(has_line(h.lines(), "WARN kavri_server: cloud sync stopped: the account session was rejected; run "
                                    "`kavri account link` again"));
    h.store_projects(1, 3);
    EXPECT_EQ(h.service.request_count(), 1u);
    // The two refused events and the new one.
    EXPECT_EQ(h.unsynced(), 3u);
    // No sleep was ever asked for: the loop ended without a back-off or an idle wait.
    EXPECT_TRUE(h.timers.asked().empty());
  }
}

// What has been synced is kept in the store and not in the loop, so a second harness on the same
// directory carries on where the first left off.
TEST(CloudSyncLoop, ARestartPushesWhatIsStillUnsyncedOnceMore) {
  server::testing::TempDir dir;
  {
    LoopHarness first(dir.path());
    first.store_projects(3);
    first.start();
    ASSERT_TRUE(eventually([&] { return first.unsynced() == 0 && first.timers.asked().size() == 1; }));
    // Scripted only after the first three events are through, so the 502 meets the push of events
    // 4 and 5.
    first.service.script({AccountServiceStandIn::with_status(502)});
    first.store_projects(2, 4);
    // The second sleep is the back-off; the first was the idle wait. The harness is then destroyed
    // during that sleep, with both events still unsynced.
    ASSERT_TRUE(first.timers.wait_for_sleeps(2));
    EXPECT_TRUE(has_line(first.lines(), "WARN kavri_server: cloud sync push failed error=\"http: http status: 502\" "
                                        "wait_secs=10"));
    EXPECT_EQ(first.unsynced(), 2u);
  }
  LoopHarness second(dir.path());
  EXPECT_EQ(second.unsynced(), 2u);
  second.start();
  ASSERT_TRUE(eventually([&] { return second.unsynced() == 0 && second.timers.asked().size() == 1; }));
  // The second harness has a service of its own, so its count starts at 0. One request is enough,
  // and events 1 to 3 are not sent again.
  ASSERT_EQ(second.service.request_count(), 1u);
  EXPECT_EQ(second.service.requests()[0].sequences(), range(4, 5));
}

TEST(CloudSyncLoop, EndsQuietlyWhenTheBroadcastCloses) {
  server::testing::TempDir dir;
  LoopHarness h(dir.path());
  h.start();
  // Waits until the loop is idle, so that the close has to wake it from its wait.
  ASSERT_TRUE(h.timers.wait_for_sleeps(1));
  h.runtime.event_broadcast->close();
  ASSERT_TRUE(eventually([&] { return h.task.finished(); }));
  EXPECT_EQ(h.service.request_count(), 0u);
  // A closed broadcast is a normal end, so it logs no warning.
  EXPECT_EQ(count_prefix(h.lines(), "WARN "), 0u);
}

// From six failures on the result stays at the cap. The row with 40 shows that a long run of
// failures gives the same wait as six.
TEST(CloudSyncLoop, BackoffTable) {
  const CloudSyncOptions options;
  const std::pair<std::uint32_t, std::chrono::seconds> cases[] = {{1, 10s},  {2, 20s},  {3, 40s},  {4, 80s},
                                                                   {5, 160s}, {6, 300s}, {7, 300s}, {40, 300s}};
  for (const auto& [failures, wait] : cases) EXPECT_EQ(backoff_after(options, failures), wait) << failures;
}

}  // namespace
}  // namespace kavri::sync
