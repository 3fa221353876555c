/*
 * Drives `build_resource_history` and `summarize_process_window` with hand-built samples and
 * checks the JSON they answer. `history_record` makes the process records, `history_state` wraps
 * them into a sampler state, and the tests then adjust `history` or `last_sample_at_ms` where a
 * case needs it. No sampler runs, so the times are small fixed numbers and the expected buckets,
 * deltas and ranks can be worked out by hand. The process with pid 1 plays the server, and the
 * other records made by `history_record` are its children.
 */
#include "kavri/server/telemetry/history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavri/server/telemetry/sampling.hpp"
#include "kavri/server/telemetry/testing/fake_process_table.hpp"

namespace kavri::server::telemetry {
namespace {

// A state whose history holds one sample at each time, each with the given records.
SamplerState history_state(const std::vector<std::uint64_t>& times, const std::vector<ProcessRecord>& records = {}) {
  // With 1 as the second argument, the record with pid 1 is reported as the server root and its
  // children as "server-child".
  SamplerState state = make_sampler_state(nullptr, 1);
  for (std::uint64_t t : times) {
    ResourceSample s;
    s.read_at_ms = t;
    s.processes = records;
    state.history.push_back(s);
  }
  // The answer's window ends at this time, not at the newest entry of `history`, so it has to be
  // set along with the samples.
  if (!times.empty()) state.last_sample_at_ms = times.back();
  return state;
}

ProcessRecord history_record(std::uint32_t pid, std::uint64_t cpu_ms, std::uint64_t rss) {
  ProcessRecord r;
  r.pid = pid;
  // Pid 1 gets parent 0 and the others get parent 1, so the records form one tree one level deep.
  r.ppid = pid == 1 ? 0 : 1;
  r.name = "p" + std::to_string(pid);
  // A blank command tells the two answer shapes apart: one falls back to the name, the other
  // returns the blanks as they are.
  r.command = "   ";
  // The start time is part of a process's key. Keeping it the same in all samples makes a pid
  // count as one process, so its CPU deltas add up.
  r.start_time_ms = 2000;
  r.cpu_time_ms = cpu_ms;
  r.resident_bytes = rss;
  return r;
}

TEST(TelemetryHistory, ClampsTheWindowAndTheBucket) {
  struct Case {
    std::uint64_t window, bucket, expected_window, expected_bucket;
    std::size_t buckets;
  };
  // The window is held to 1000 through 3,600,000 ms and the bucket to 1000 through the window's
  // length. The bucket count rounds up: a window of 1001 with buckets of 1000 needs 2, and
  // 5,000,000 becomes 3,600,000, which makes 60 buckets of 60,000.
  const std::vector<Case> cases = {
      {0, 0, 1000, 1000, 1},          {1000, 1000, 1000, 1000, 1}, {1001, 1000, 1001, 1000, 2},
      {5'000'000, 60'000, 3'600'000, 60'000, 60}, {5000, 999, 5000, 1000, 5}, {5000, 9000, 5000, 5000, 1},
      {900'000, 60'000, 900'000, 60'000, 15},
  };
  // The one sample is later than the longest window, so no case reaches back before time zero.
  const SamplerState state = history_state({10'000'000});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    const auto answer = build_resource_history(state, c.window, c.bucket, HistoryVariant::resource_telemetry);
    EXPECT_EQ(answer["windowMs"], c.expected_window);
    EXPECT_EQ(answer["bucketMs"], c.expected_bucket);
    EXPECT_EQ(answer["buckets"].size(), c.buckets);
    EXPECT_EQ(answer["sampleIntervalMs"], 1000);
  }
}

TEST(TelemetryHistory, BucketsEndAtTheLatestSampleWhichFallsInTheLast) {
  // The window runs from 5000 to 10000 and is cut from its start, so the buckets are 5000 to 7000,
  // 7000 to 9000 and a short one from 9000 to 10000. The sample at 7000 sits on a boundary and
  // belongs to the bucket that starts there, which leaves the first one empty.
  const SamplerState state = history_state({4000, 7000, 8000, 10'000}, {history_record(1, 0, 10)});
  const auto answer = build_resource_history(state, 5000, 2000, HistoryVariant::resource_telemetry);
  const auto& buckets = answer["buckets"];
  ASSERT_EQ(buckets.size(), 3u);
  EXPECT_EQ(buckets[0]["startedAt"], "1970-01-01T00:00:05.000Z");
  EXPECT_EQ(buckets[1]["startedAt"], "1970-01-01T00:00:07.000Z");
  EXPECT_EQ(buckets[2]["startedAt"], "1970-01-01T00:00:09.000Z");
  EXPECT_EQ(buckets[2]["endedAt"], "1970-01-01T00:00:10.000Z");
  EXPECT_EQ(buckets[0]["maxProcessCount"], 0);  // empty buckets are still there
  EXPECT_EQ(buckets[1]["maxProcessCount"], 1);  // 7000 and 8000
  EXPECT_EQ(buckets[2]["maxProcessCount"], 1);  // 10000 at the very end
  EXPECT_EQ(answer["readAt"], "1970-01-01T00:00:10.000Z");
  // This counts the whole retained history, including the sample at 4000 that lies before the
  // window.
  EXPECT_EQ(answer["retainedSampleCount"], 4);
}

TEST(TelemetryHistory, TheBaselineOnlySeedsTracksAndLaterEntriesAreLeftOut) {
  // Entries at 0, 1000, 2000, 3000 and one from a clock that went back (later than the latest sample).
  SamplerState state = history_state({0, 1000, 2000, 3000});
  for (std::size_t i = 0; i < state.history.size(); ++i) {
    // CPU time climbs by 100 ms per sample, so each step between neighbours adds a delta of 100.
    state.history[i].processes = {history_record(1, 100 * i, 10)};
  }
  ResourceSample ahead;
  ahead.read_at_ms = 99'000;
  ahead.processes = {history_record(1, 50'000, 10)};
  // Put at the front, the late entry also breaks the time order of the deque. `last_sample_at_ms`
  // stays 3000, so the window still ends there.
  state.history.push_front(ahead);
  // The window starts at 3000 - 1500 = 1500, which makes the sample at 1000 the baseline. It
  // supplies the counters that the sample at 2000 is compared with, but it is not counted as a
  // sample itself.
  const auto answer = build_resource_history(state, 1500, 1000, HistoryVariant::server_process);
  ASSERT_EQ(answer["topProcesses"].size(), 1u);
  const auto& top = answer["topProcesses"][0];
  EXPECT_EQ(top["sampleCount"], 2);          // 2000 and 3000
  EXPECT_EQ(top["cpuSecondsApprox"], 0.2);   // deltas from 1000 to 3000
  EXPECT_EQ(top["firstSeenAt"], "1970-01-01T00:00:01.000Z");  // the baseline's read time
  EXPECT_EQ(top["command"], "p1");           // a blank command shows the name here
  EXPECT_EQ(top["isServerRoot"], true);
  EXPECT_EQ(answer["retainedSampleCount"], 5);
  EXPECT_EQ(answer["error"], support::Json::parse(R"({"_tag":"None"})"));
}

TEST(TelemetryHistory, RanksByCpuThenPeakAndKeepsTwentyFive) {
  std::vector<ProcessRecord> first;
  std::vector<ProcessRecord> second;
  for (std::uint32_t pid = 1; pid <= 30; ++pid) {
    // All processes start from zero CPU time, so the value in the second sample is also the delta
    // that is ranked.
    first.push_back(history_record(pid, 0, 100));
    // 29 and 30 used the same CPU; 30 held more memory.
    const std::uint64_t used = pid >= 29 ? 5000 : pid * 10;
    second.push_back(history_record(pid, used, pid == 30 ? 900 : 100));
  }
  SamplerState state = history_state({1000, 2000});
  // Each sample gets its own records here, because `history_state` gives the same ones to all of
  // them.
  state.history[0].processes = first;
  state.history[1].processes = second;
  const auto answer = build_resource_history(state, 60'000, 60'000, HistoryVariant::resource_telemetry);
  const auto& top = answer["topProcesses"];
  // The five processes with the least CPU, pids 1 to 5, drop out of the list.
  ASSERT_EQ(top.size(), 25u);
  EXPECT_EQ(top[0]["identity"]["pid"], 30);
  EXPECT_EQ(top[0]["identity"]["startTimeMs"], 2000);
  EXPECT_EQ(top[1]["identity"]["pid"], 29);
  EXPECT_EQ(top[2]["identity"]["pid"], 28);
  EXPECT_EQ(top[0]["command"], "   ");  // untrimmed in this shape
  EXPECT_EQ(top[0]["category"], "server-child");
  // The process variant's total counts all 30, not only the 25 listed.
  const auto totals = build_resource_history(state, 60'000, 60'000, HistoryVariant::server_process);
  // The sum is 10,000 for the two heavy processes plus 10 * 406 = 4060 for pids 1 to 28, so the
  // total is 14.06 seconds.
  std::uint64_t all = 2 * 5000;
  for (std::uint32_t pid = 1; pid <= 28; ++pid) all += pid * 10;
  EXPECT_DOUBLE_EQ(totals["totalCpuSecondsApprox"].get<double>(), static_cast<double>(all) / 1000.0);
}

TEST(TelemetryHistory, EmptyHistoryGivesStartingHealthAndZeroBuckets) {
  SamplerState state = history_state({});
  // The end of the window is set by hand, because there is no sample to take it from. 60,000 /
  // 30,000 still gives two buckets, both with zero values.
  state.last_sample_at_ms = 120'000;
  const auto answer = build_resource_history(state, 60'000, 30'000, HistoryVariant::resource_telemetry);
  EXPECT_EQ(answer["health"]["native"]["status"], "starting");
  EXPECT_EQ(answer["health"]["native"]["lastSampleAt"], support::Json::parse(R"({"_tag":"None"})"));
  ASSERT_EQ(answer["buckets"].size(), 2u);
  EXPECT_EQ(answer["buckets"][0]["avgCpuPercent"], 0.0);
  EXPECT_TRUE(answer["topProcesses"].empty());
}

TEST(ProcessWindowSummary, AggregatesInTimeOrderWhateverOrderTheyCome) {
  const auto entry = [](std::uint64_t at, double cpu, std::uint64_t cpu_delta, std::uint64_t rss) {
    ProcessResourceSummary s;
    s.process_key = "42:1000";
    s.name = "git";
    s.command = "git status";
    s.pid = 42;
    s.ppid = 1;
    s.first_seen_at_ms = 500;
    s.last_seen_at_ms = at;
    s.cpu_percent = cpu;
    s.cpu_time_delta_ms = cpu_delta;
    s.resident_bytes = rss;
    return s;
  };
  // The entries come in the order 3000, 1000, 2000. CPU time is the sum 2500 + 0 + 1500, the
  // average is (30 + 10 + 50) / 3, and the "current" values come from the entry seen last, at
  // 3000.
  const auto ranked = summarize_process_window(HistoryVariant::resource_telemetry, 1,
                                               {entry(3000, 30, 2500, 200), entry(1000, 10, 0, 100),
                                                entry(2000, 50, 1500, 300)});
  EXPECT_EQ(ranked.cpu_time_ms, 4000u);
  EXPECT_EQ(ranked.peak_resident_bytes, 300u);
  EXPECT_EQ(ranked.summary["avgCpuPercent"], 30.0);
  EXPECT_EQ(ranked.summary["maxCpuPercent"], 50.0);
  EXPECT_EQ(ranked.summary["currentCpuPercent"], 30.0);
  EXPECT_EQ(ranked.summary["currentRssBytes"], 200);
  EXPECT_EQ(ranked.summary["peakRssBytes"], 300);
  EXPECT_EQ(ranked.summary["sampleCount"], 3);
  // An entry has no start time of its own, so this value is read back out of the key "42:1000".
  EXPECT_EQ(ranked.summary["identity"]["startTimeMs"], 1000);
  // The server pid passed here equals the entry's pid, which is what makes it the server root.
  const auto process = summarize_process_window(HistoryVariant::server_process, 42, {entry(1000, 10, 1500, 1)});
  EXPECT_EQ(process.summary["cpuSecondsApprox"], 1.5);
  EXPECT_EQ(process.summary["isServerRoot"], true);
  EXPECT_EQ(process.summary["processKey"], "42:1000");
}

TEST(ProcessWindowSummary, StartTimeOfAKey) {
  // A bad number gives 0 as a whole rather than its readable part: "12x" is not 12, and a value
  // too large for 64 bits is not cut down to fit.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"42:1000", 1000}, {"42", 0}, {"42:+7000", 7000}, {"42:", 0}, {"42:12x", 0}, {"1:2:3", 2},
      {"1:99999999999999999999", 0},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(key_start_time_ms(key), expected) << key;
}

}  // namespace
}  // namespace kavri::server::telemetry
