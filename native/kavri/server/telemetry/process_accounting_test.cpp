/*
 * Feeds hand-made samples to sample_process_resources and checks the listing, rates, peaks and
 * tracks it returns. Tests that need a previous sample pass the tracks of one call into the next,
 * which is the only link between two samples. The record helper fixes the start time at 5000, so a
 * pid keeps the key "pid:5000" until a test changes that time.
 */
#include "kavri/server/telemetry/process_accounting.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kavri::server::telemetry {
namespace {

// CPU percentage, memory and IO counters stay 0 unless a test sets them, so a nonzero figure in a
// result comes from the test's own input.
ProcessRecord accounting_record(std::uint32_t pid, std::uint32_t ppid, std::uint64_t cpu_ms = 0) {
  ProcessRecord r;
  r.pid = pid;
  r.ppid = ppid;
  r.name = "p" + std::to_string(pid);
  r.command = r.name;
  r.status = "Sleep";
  r.start_time_ms = 5000;
  r.cpu_time_ms = cpu_ms;
  return r;
}

// The given time is the sample's only clock: gaps between samples are differences of `at`. Records
// are not sorted here, so callers list them in ascending pid order as ResourceSample expects.
ResourceSample accounting_sample(std::uint64_t at, std::vector<ProcessRecord> records) {
  ResourceSample s;
  s.read_at_ms = at;
  s.processes = std::move(records);
  return s;
}

TEST(ProcessAccounting, CpuShareAndRatesAgainstThePreviousTrackWhileItIsUsable) {
  struct Case {
    std::uint64_t gap_ms;
    std::uint64_t cpu_grown_ms;
    double expected_cpu;
    double expected_read_rate;
  };
  // Facility figure 7 and 4000 bytes read in each gap.
  const std::vector<Case> cases = {
      {1000, 250, 25.0, 4000.0},   {1000, 1500, 150.0, 4000.0}, {30'000, 300, 1.0, 4000.0 / 30.0},
      {30'001, 300, 7.0, 0.0},     {0, 300, 7.0, 0.0},
  };
  // Within the usable gap the share is CPU growth over elapsed time: 250 ms in 1000 ms is 25, 1500
  // ms in 1000 ms is 150 (more than one core), and 300 ms in 30'000 ms is 1. At 30'001 ms and at 0
  // ms the record's own 7 is used and the read rate is 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap_ms);
    ProcessRecord before = accounting_record(1, 0, 1000);
    before.io_read_bytes = 10'000;
    before.resident_bytes = 100;
    const auto first = sample_process_resources(accounting_sample(100'000, {before}), {}, 1);
    // Copying keeps pid and start time, so the second sample finds the track stored under
    // "1:5000".
    ProcessRecord after = before;
    after.cpu_time_ms += c.cpu_grown_ms;
    after.io_read_bytes += 4000;
    // 7 differs from each computed share in the table, which shows which of the two sources was
    // used.
    after.cpu_usage_percent = 7.0;
    const auto second = sample_process_resources(accounting_sample(100'000 + c.gap_ms, {after}), first.tracks, 1);
    const auto& value = second.process_values.at(0);
    EXPECT_DOUBLE_EQ(value["cpuPercent"].get<double>(), c.expected_cpu);
    EXPECT_DOUBLE_EQ(value["ioReadBytesPerSecond"].get<double>(), c.expected_read_rate);
    const bool usable = c.gap_ms >= 1 && c.gap_ms <= 30'000;
    EXPECT_EQ(second.summaries.at(0).cpu_time_delta_ms, usable ? c.cpu_grown_ms : 0);
    // The track is renewed either way, from the cumulative values.
    EXPECT_EQ(second.tracks.at("1:5000").last_sampled_at_ms, 100'000 + c.gap_ms);
    // The track holds the running total, such as 1000 + 250 = 1250, not the growth; storing the
    // growth would spoil the next delta.
    EXPECT_EQ(second.tracks.at("1:5000").cpu_time_ms, after.cpu_time_ms);
  }
}

TEST(ProcessAccounting, ListsTheTreeInPreOrderWithDepthsAndChildLists) {
  // Server 7 with children 30 and 12; 12 has child 40; 99 hangs off a parent that is not sampled.
  const auto result = sample_process_resources(
      accounting_sample(1000, {accounting_record(7, 1), accounting_record(12, 7), accounting_record(30, 7),
                               accounting_record(40, 12), accounting_record(99, 55)}),
      {}, 7);
  std::vector<std::uint32_t> order;
  for (const auto& v : result.process_values) order.push_back(v["identity"]["pid"].get<std::uint32_t>());
  // 40 comes before 30 because the walk finishes the subtree of 12 first. 99 comes last, since its
  // parent 55 has no record and the walk from 7 cannot reach it.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{7, 12, 40, 30, 99}));
  const auto& server = result.process_values[0];
  EXPECT_EQ(server["category"], "server");
  EXPECT_EQ(server["depth"], 0);
  EXPECT_EQ(server["childPids"], support::Json::parse("[12,30]"));
  EXPECT_EQ(result.process_values[2]["depth"], 2);
  EXPECT_EQ(result.process_values[2]["category"], "server-child");
  EXPECT_EQ(result.process_values[4]["depth"], 0);  // never reached from the server
  // The unreachable 99 gets a track too, so its deltas can be measured in the next sample.
  EXPECT_EQ(result.tracks.size(), 5u);
}

TEST(ProcessAccounting, FirstSightPeakAndReusedPids) {
  ProcessRecord big = accounting_record(3, 0);
  big.resident_bytes = 100'000'000;
  // A negative figure is reported as 0. With no earlier track, the record's own figure is the one
  // in use.
  big.cpu_usage_percent = -2;
  const auto first = sample_process_resources(accounting_sample(1000, {big}), {}, 3);
  const auto& v1 = first.process_values[0];
  EXPECT_EQ(v1["cpuPercent"], 0.0);
  EXPECT_EQ(v1["firstSeenAt"], v1["lastSeenAt"]);
  EXPECT_EQ(v1["peakResidentBytes"], 100'000'000);

  ProcessRecord smaller = big;
  smaller.resident_bytes = 80'000'000;
  const auto second = sample_process_resources(accounting_sample(2000, {smaller}), first.tracks, 3);
  // The peak is the larger of the tracked 100'000'000 and the current 80'000'000, so it survives a
  // drop in memory.
  EXPECT_EQ(second.process_values[0]["peakResidentBytes"], 100'000'000);
  EXPECT_EQ(second.process_values[0]["firstSeenAt"], v1["firstSeenAt"]);

  // The same pid started later is another process: no track, fresh first sight and peak.
  ProcessRecord reused = smaller;
  // The key becomes "3:9000", which is absent from the second sample's tracks, so nothing is
  // carried over from "3:5000".
  reused.start_time_ms = 9000;
  const auto third = sample_process_resources(accounting_sample(3000, {reused}), second.tracks, 3);
  EXPECT_EQ(third.process_values[0]["peakResidentBytes"], 80'000'000);
  EXPECT_EQ(third.summaries[0].first_seen_at_ms, 3000u);
  EXPECT_EQ(third.summaries[0].process_key, "3:9000");
}

TEST(ProcessAccounting, ACounterThatWentBackCountsNothingOnItsSideOnly) {
  ProcessRecord before = accounting_record(1, 0);
  before.io_read_bytes = 5000;
  before.io_write_bytes = 1000;
  const auto first = sample_process_resources(accounting_sample(1000, {before}), {}, 1);
  ProcessRecord after = before;
  after.io_read_bytes = 10;
  after.io_write_bytes = 3000;
  const auto second = sample_process_resources(accounting_sample(2000, {after}), first.tracks, 1);
  // Reads fell from 5000 to 10. A plain unsigned subtraction would wrap to a huge number, so the
  // delta is 0, while writes still count 3000 - 1000 = 2000 over one second.
  EXPECT_EQ(second.io_read_delta_bytes, 0u);
  EXPECT_EQ(second.io_write_delta_bytes, 2000u);
  EXPECT_EQ(second.process_values[0]["ioReadBytesPerSecond"], 0.0);
  EXPECT_EQ(second.process_values[0]["ioWriteBytesPerSecond"], 2000.0);
}

TEST(ProcessAccounting, ADeepChainIsListedWithoutRecursion) {
  std::vector<ProcessRecord> chain;
  // Each pid is the child of the one before it, so pid n sits at depth n - 1 and the last at
  // 199'999.
  for (std::uint32_t pid = 1; pid <= 200'000; ++pid) chain.push_back(accounting_record(pid, pid - 1));
  // The sample is a temporary, and the summaries' name and command view its records. After this
  // statement only members that own their value, such as depth, may be read.
  const auto result = sample_process_resources(accounting_sample(1000, std::move(chain)), {}, 1,
                                               ProcessValues::skip);
  // Must be an ASSERT: back() on an empty vector would be undefined.
  ASSERT_EQ(result.summaries.size(), 200'000u);
  EXPECT_EQ(result.summaries.back().depth, 199'999u);
  EXPECT_TRUE(result.process_values.empty());
}

}  // namespace
}  // namespace kavri::server::telemetry
