// Resource telemetry's hot paths:
// - one sample of this machine's /proc while the benchmark process has 500 or 2,000 sleeping children (the
//   server's tree); the figure that matters is `collectionDurationMicros` (refresh, tree walk, records), the
//   refresh gap sleep is left out;
// - the memory that one hour of samples (3,600, one a second) of a 30-process tree takes;
// - rebuilding the one-hour history from those samples, which is how long a history request holds the
//   "telemetry" lock (the build runs under it from start to end).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kavri/server/telemetry/history.hpp"
#include "kavri/server/telemetry/sampling.hpp"
#include "kavri/server/telemetry/testing/fake_process_table.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::telemetry {
namespace {

// N children of this process that sleep until killed.
class SleepingChildren {
 public:
  explicit SleepingChildren(int n) {
    for (int i = 0; i < n; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (;;) ::pause();
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~SleepingChildren() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

void BM_TelemetrySampleOfProcTree(benchmark::State& state) {
  SleepingChildren children(static_cast<int>(state.range(0)));
  SamplerState sampler = make_sampler_state(make_linux_process_table(), static_cast<std::uint32_t>(::getpid()));
  sampler.sleep = [](std::chrono::nanoseconds) {};
  double collection_micros = 0;
  double retained = 0;
  double scanned = 0;
  std::int64_t samples = 0;
  for (auto _ : state) {
    auto snapshot = take_resource_sample(sampler);
    collection_micros += snapshot["health"]["collectionDurationMicros"].get<double>();
    retained = snapshot["health"]["retainedProcessCount"].get<double>();
    scanned = snapshot["health"]["scannedProcessCount"].get<double>();
    ++samples;
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["collectionDurationMicros"] = collection_micros / static_cast<double>(samples);
  state.counters["retained"] = retained;
  state.counters["scanned"] = scanned;
}
BENCHMARK(BM_TelemetrySampleOfProcTree)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The sampler after one hour of samples, one a second, of a server with 29 children of realistic commands.
struct HourOfSamples {
  HourOfSamples() : contents(std::make_shared<testing::FakeTableContents>()) {
    contents->processes.push_back(testing::fake_process(1000, 1, 1000, "kavri"));
    for (std::uint32_t i = 1; i < 30; ++i) {
      ProcessEntry e = testing::fake_process(1000 + i, 1000, 1000 + i, i % 3 == 0 ? "git" : "claude");
      e.args = {"/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js", "--output-format", "stream-json",
                "--verbose", "--session-id", "0f8e4a52-8f6b-4e1f-9a3e-" + std::to_string(100000000000 + i)};
      e.resident_bytes = 120'000'000 + i * 1000;
      contents->processes.push_back(e);
    }
  }
  // Takes 3,600 samples a second apart; returns the heap bytes the state holds afterwards.
  std::size_t fill(SamplerState& state) {
    support::ManualClock clock(1'800'000'000'000LL * 1'000'000);
    support::ScopedClock scoped(clock);
    const auto before = ::mallinfo2().uordblks;
    for (int i = 0; i < 3600; ++i) {
      for (auto& p : contents->processes) {
        p.cpu_time_ms += 7;
        p.io_read_bytes += 4096;
      }
      take_resource_sample(state);
      clock.advance_millis(1000);
    }
    return ::mallinfo2().uordblks - before;
  }
  std::shared_ptr<testing::FakeTableContents> contents;
};

SamplerState hour_state(HourOfSamples& hour) {
  SamplerState state = make_sampler_state(std::make_unique<testing::FakeProcessTable>(hour.contents), 1000);
  state.sleep = [](std::chrono::nanoseconds) {};
  return state;
}

void BM_TelemetryHourOfSamplesMemory(benchmark::State& state) {
  HourOfSamples hour;
  std::size_t bytes = 0;
  std::size_t entries = 0;
  for (auto _ : state) {
    SamplerState sampler = hour_state(hour);
    bytes = hour.fill(sampler);
    entries = sampler.history.size();
    benchmark::DoNotOptimize(sampler);
  }
  state.counters["heapBytes"] = static_cast<double>(bytes);
  state.counters["historyEntries"] = static_cast<double>(entries);
}
BENCHMARK(BM_TelemetryHourOfSamplesMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TelemetryHourHistoryBuild(benchmark::State& state) {
  HourOfSamples hour;
  SamplerState sampler = hour_state(hour);
  hour.fill(sampler);
  const auto variant = state.range(0) == 0 ? HistoryVariant::resource_telemetry : HistoryVariant::server_process;
  for (auto _ : state) {
    auto answer = build_resource_history(sampler, 3'600'000, 60'000, variant);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["samples"] = static_cast<double>(sampler.history.size());
}
BENCHMARK(BM_TelemetryHourHistoryBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace kavri::server::telemetry
