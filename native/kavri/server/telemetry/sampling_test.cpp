/*
 * Checks the tree walk and whole samples against a scripted table, with time under the test's
 * control. The fixture replaces the sampler's sleep and monotonic clock, so a wait is recorded and
 * moves simulated time on instead of blocking. Where dates or history ages matter, a manual wall
 * clock is installed as well. The sampling tests edit the table contents, take a sample and
 * compare both the returned JSON and the state left behind, so the order of samples within a test
 * matters.
 */
#include "kavri/server/telemetry/sampling.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavri/server/telemetry/testing/fake_process_table.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::telemetry {
namespace {

using testing::FakeProcessTable;
using testing::FakeTableContents;
using testing::fake_process;

// The two lambdas hold a pointer to this object, so it must stay where it was built; a moved or
// copied one would still advance the old clock.
struct FakeSampler {
  explicit FakeSampler(std::uint32_t server_pid = 100)
      : contents(std::make_shared<FakeTableContents>()),
        state(make_sampler_state(std::make_unique<FakeProcessTable>(contents), server_pid)) {
    state.sleep = [this](std::chrono::nanoseconds d) {
      slept.push_back(d);
      // Advancing the clock by the slept time makes a wait look complete to the next gap check.
      monotonic += d;
    };
    state.monotonic_now = [this] { return monotonic; };
  }
  // Declared before the state because members are initialised in declaration order and the state's
  // table is built from these contents.
  std::shared_ptr<FakeTableContents> contents;
  SamplerState state;
  std::vector<std::chrono::nanoseconds> slept;
  // The starting point does not matter, since only differences between readings are used.
  std::chrono::steady_clock::time_point monotonic{std::chrono::hours(1)};
};

// Keeps the order of the snapshot, so tests can check the listing order as well as the membership.
std::vector<std::uint32_t> listed_pids(const support::Json& snapshot) {
  std::vector<std::uint32_t> pids;
  for (const auto& p : snapshot["processes"]) pids.push_back(p["identity"]["pid"].get<std::uint32_t>());
  return pids;
}

TEST(TreeWalk, FollowsOnlyChildrenStartedNoEarlierThanTheirParentAndEndsCycles) {
  struct Case {
    const char* what;
    std::vector<ProcessTriple> table;
    std::vector<std::uint32_t> expected;
  };
  // In the first case 8 belongs to pid 1 and stays out. 30 and 12 follow in table order, and the
  // grandchild 40 comes after both because the walk is breadth first. In the second case 30
  // started together with the server and is kept.
  const std::vector<Case> cases = {
      {"children and a grandchild", {{100, 1, 50}, {30, 100, 60}, {12, 100, 60}, {40, 12, 70}, {8, 1, 10}},
       {100, 30, 12, 40}},
      // 12 claims the server as parent but started before it: a reused pid, dropped with its child.
      {"reused pid", {{100, 1, 50}, {12, 100, 40}, {40, 12, 70}, {30, 100, 50}}, {100, 30}},
      // 30 lists its own child as parent, equal start times.
      {"cycle", {{100, 200, 50}, {200, 100, 50}, {30, 200, 50}}, {100, 200, 30}},
      {"no server", {{5, 1, 10}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(walk_process_tree(c.table, 100), c.expected);
  }
}

TEST(ResourceSampling, SnapshotOfTheServerTreeInListingOrder) {
  support::ManualClock clock(1'700'000'000'000LL * 1'000'000);
  support::ScopedClock scoped(clock);
  FakeSampler sampler;
  // Four of the six belong to the tree. Pid 1 is the server's parent, and the walk only goes down;
  // 41 started at 20, before its parent 12 at 60, and is taken for a reused pid.
  sampler.contents->processes = {fake_process(1, 0, 10, "init"), fake_process(100, 1, 50, "kavri"),
                                 fake_process(30, 100, 60), fake_process(12, 100, 60), fake_process(40, 12, 70),
                                 fake_process(41, 12, 20)};
  const support::Json snapshot = take_resource_sample(sampler.state);

  // Here 40 follows directly after its parent 12 and before 30, unlike the breadth-first order of
  // the walk.
  EXPECT_EQ(listed_pids(snapshot), (std::vector<std::uint32_t>{100, 12, 40, 30}));
  // The first sample primes the table: two refreshes 200 ms apart.
  EXPECT_EQ(sampler.contents->refreshes, 2u);
  // One sleep only: with no earlier refresh there is no gap to wait out before priming.
  EXPECT_EQ(sampler.slept, (std::vector<std::chrono::nanoseconds>{kRefreshGap}));
  EXPECT_EQ(snapshot["readAt"], "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(snapshot["sampleIntervalMs"], 1000);
  EXPECT_EQ(snapshot["groups"]["backend"], snapshot["groups"]["allZq"]);
  EXPECT_EQ(snapshot["groups"]["electron"], empty_aggregate_json());
  EXPECT_EQ(snapshot["groups"]["monitor"], empty_aggregate_json());
  EXPECT_EQ(snapshot["groups"]["backend"]["processCount"], 4);
  // Nothing was tracked before, so all four count as started.
  EXPECT_EQ(snapshot["groups"]["backend"]["processStarts"], 4);
  EXPECT_EQ(snapshot["groups"]["backend"]["processExits"], 0);
  EXPECT_EQ(snapshot["power"]["stale"], true);
  EXPECT_EQ(snapshot["speedLimitPercent"], support::Json::parse(R"({"_tag":"None"})"));
  EXPECT_EQ(snapshot["attribution"], support::Json::parse(R"({"entries":[],"readAt":"2023-11-14T22:13:20.000Z"})"));
  const auto& health = snapshot["health"];
  EXPECT_EQ(health["desktop"]["status"], "unavailable");
  EXPECT_EQ(health["native"]["status"], "healthy");
  EXPECT_EQ(health["native"]["lastSampleAt"]["value"], snapshot["readAt"]);
  // Scanned counts the whole table, retained only the tree: 6 and 4.
  EXPECT_EQ(health["scannedProcessCount"], 6);
  EXPECT_EQ(health["retainedProcessCount"], 4);
  EXPECT_EQ(health["inaccessibleProcessCount"], 0);
  EXPECT_EQ(sampler.state.sample_count, 1u);
  EXPECT_EQ(*sampler.state.latest_snapshot, snapshot);
  // Members in ascending byte order, at every level.
  const std::string text = support::to_json_text(snapshot);
  EXPECT_LT(text.find("\"attribution\""), text.find("\"groups\""));
  EXPECT_LT(text.find("\"groups\""), text.find("\"speedLimitPercent\""));
  EXPECT_LT(text.find("\"childPids\""), text.find("\"identity\""));
}

TEST(ResourceSampling, LaterSamplesKeepTheGapCountExitsAndTrimTheHour) {
  support::ManualClock clock(10'000'000LL * 1'000'000);
  support::ScopedClock scoped(clock);
  FakeSampler sampler;
  sampler.contents->processes = {fake_process(100, 1, 50), fake_process(30, 100, 60)};
  take_resource_sample(sampler.state);
  // Drops the priming sleep of the first sample, so that the next check sees only the later wait.
  sampler.slept.clear();

  // 30 exits and a new process takes the pid.
  sampler.contents->processes = {fake_process(100, 1, 50), fake_process(30, 100, 90)};
  // The two clocks move separately: an hour on the wall clock for the history, 50 ms on the
  // monotonic one for the gap.
  clock.advance_millis(3'600'000);
  sampler.monotonic += std::chrono::milliseconds(50);
  const support::Json second = take_resource_sample(sampler.state);
  // Two starts from the first sample and one for the new process under pid 30, whose start time
  // differs. The old 30 is the single exit.
  EXPECT_EQ(second["groups"]["backend"]["processStarts"], 3);
  EXPECT_EQ(second["groups"]["backend"]["processExits"], 1);
  // 50 ms after the previous refresh: waits out the other 150 ms of the gap.
  EXPECT_EQ(sampler.slept, (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(150)}));
  EXPECT_EQ(sampler.state.history.size(), 2u);  // exactly one hour old stays

  clock.advance_millis(1);
  // One second is longer than the 200 ms gap, so no sleep is expected.
  sampler.monotonic += std::chrono::seconds(1);
  sampler.slept.clear();
  take_resource_sample(sampler.state);
  EXPECT_TRUE(sampler.slept.empty());
  EXPECT_EQ(sampler.state.history.size(), 2u);  // 3,600,001 ms old is dropped
  // The second sample is now the oldest: 10,000,000 + 3,600,000 ms.
  EXPECT_EQ(sampler.state.history.front().read_at_ms, 13'600'000u);

  // A wall clock set back: older entries count as age 0 and stay.
  clock.set_unix_millis(5'000'000);
  // The new time of 5,000,000 lies before the oldest entry at 13,600,000, so trimming stops at
  // once and the history grows to 3.
  take_resource_sample(sampler.state);
  EXPECT_EQ(sampler.state.history.size(), 3u);
}

TEST(ResourceSampling, AFailedSampleLeavesTheSamplerUsableAndTheNextSnapshotSaysSo) {
  FakeSampler sampler;
  sampler.contents->processes = {fake_process(100, 1, 50)};
  take_resource_sample(sampler.state);
  // Despite its name this holds the number of samples, which a failed one must not raise.
  const auto counters_before = sampler.state.sample_count;
  sampler.contents->fail_next_refresh = "proc went away";
  // The throw comes from the refresh, before anything is committed, so count and history keep
  // their values.
  EXPECT_THROW(take_resource_sample(sampler.state), std::runtime_error);
  EXPECT_EQ(sampler.state.sample_count, counters_before);
  EXPECT_EQ(sampler.state.history.size(), 1u);

  sampler.state.failed_sample_error = "proc went away";  // what the sampler's lock holder records
  const support::Json recovered = take_resource_sample(sampler.state);
  EXPECT_EQ(recovered["health"]["native"]["status"], "degraded");
  EXPECT_EQ(recovered["health"]["native"]["lastError"],
            support::Json::parse(R"({"_tag":"Some","value":"proc went away"})"));
  EXPECT_EQ(listed_pids(recovered), (std::vector<std::uint32_t>{100}));
  // The commit of the previous sample cleared the error, so it is not reported a second time.
  const support::Json next = take_resource_sample(sampler.state);
  EXPECT_EQ(next["health"]["native"]["status"], "healthy");
  EXPECT_EQ(next["health"]["native"]["lastError"], support::Json::parse(R"({"_tag":"None"})"));
}

TEST(ResourceSampling, ServerMissingFromTheTableGivesAnEmptySample) {
  // No process has pid 777, so the walk returns nothing. That is an empty sample, not an error,
  // and the one process in the table still counts as scanned.
  FakeSampler sampler(777);
  sampler.contents->processes = {fake_process(100, 1, 50)};
  const support::Json snapshot = take_resource_sample(sampler.state);
  EXPECT_TRUE(snapshot["processes"].empty());
  EXPECT_EQ(snapshot["groups"]["backend"]["processCount"], 0);
  EXPECT_EQ(snapshot["health"]["scannedProcessCount"], 1);
}

}  // namespace
}  // namespace kavri::server::telemetry
