// The account pool's usage snapshot against a loopback stand-in of the pool server that answers at once or
// after 200 ms: the latency of one qlix.getUsage (four requests one after the other), and how much of the
// server's blocking pool three polling windows hold (each window asks for the usage snapshot every 45 s and
// the active snapshot, two requests, every 4 s; every call holds one pool thread while it waits).
#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "kavri/server/qlix/active.hpp"
#include "kavri/server/qlix/testing/pool_fixture.hpp"
#include "kavri/server/qlix/usage.hpp"
#include "kavri/support/async/blocking_async.hpp"

namespace {

namespace qlix_bench = kavri::server::qlix;

void qlix_bench_script(qlix_bench::testing::PoolFixture& f, std::chrono::milliseconds delay) {
  f.link();
  using Answer = qlix_bench::testing::PoolStandIn::Answer;
  f.pool.on("GET /usage-token", Answer{.body = R"({"ok":true,"data":{"usage_token":"ut"}})", .delay = delay});
  std::string usage = R"({"ok":true,"data":{"accounts":[)";
  for (int i = 0; i < 6; ++i) {
    if (i) usage += ",";
    usage += R"({"id":"a)" + std::to_string(i) + R"(:o","label":"Account","plan":{"label":"Max"},"status":"ok",
      "windows":{"five_hour":{"utilization":41.5,"pace":"under","resets_at":"2026-03-01T12:00:00Z","expected":50,"pace_delta":-8.5},
                 "seven_day":{"utilization":12},"weekly_scoped":{"utilization":3,"model":"opus"}}})";
  }
  usage += "]}}";
  f.pool.on("GET /usage", Answer{.body = usage, .delay = delay});
  f.pool.on("GET /accounts", Answer{.body = R"({"ok":true,"data":{"lifetimeSpendUsd":120.5,"autoswitch":true,"accounts":[]}})",
                                    .delay = delay});
  f.pool.on("GET /accounts/active",
            Answer{.body = R"({"ok":true,"data":{"active":{"id":"p1","label":"Work","accountUuid":"a1","orgUuid":"o"},
                              "time_today_seconds":3600,"live_sessions":2}})",
                   .delay = delay});
}

void BM_QlixGetUsage(benchmark::State& state) {
  qlix_bench::testing::PoolFixture f;
  qlix_bench_script(f, std::chrono::milliseconds(state.range(0)));
  for (auto _ : state) {
    auto snapshot = qlix_bench::qlix_usage_snapshot(f.context);
    if (snapshot["status"] != "ready") return state.SkipWithError("no ready snapshot");
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["requests_per_call"] = 4;
}
BENCHMARK(BM_QlixGetUsage)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// One polling round of three windows: each posts its usage and its active call to the server's blocking pool
// at once. The hold times give the average number of pool threads the windows keep busy at their cadence.
void BM_QlixThreePollingWindows(benchmark::State& state) {
  qlix_bench::testing::PoolFixture f;
  qlix_bench_script(f, std::chrono::milliseconds(state.range(0)));
  double usage_hold_ms = 0;
  double active_hold_ms = 0;
  std::int64_t rounds = 0;
  for (auto _ : state) {
    std::vector<std::future<double>> usage;
    std::vector<std::future<double>> active;
    for (int window = 0; window < 3; ++window) {
      for (const bool is_usage : {true, false}) {
        auto held = std::make_shared<std::promise<double>>();
        (is_usage ? usage : active).push_back(held->get_future());
        boost::asio::post(kavri::support::async::blocking_pool(), [&f, held, is_usage] {
          const auto start = std::chrono::steady_clock::now();
          auto snapshot = is_usage ? qlix_bench::qlix_usage_snapshot(f.context) : qlix_bench::qlix_active_snapshot(f.context);
          benchmark::DoNotOptimize(snapshot);
          held->set_value(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        });
      }
    }
    for (auto& h : usage) usage_hold_ms += h.get();
    for (auto& h : active) active_hold_ms += h.get();
    ++rounds;
  }
  const double usage_ms = usage_hold_ms / (3.0 * static_cast<double>(rounds));
  const double active_ms = active_hold_ms / (3.0 * static_cast<double>(rounds));
  const double held_threads = 3.0 * (usage_ms / 45000.0 + active_ms / 4000.0);
  const unsigned pool_threads = std::max(4u, std::thread::hardware_concurrency());
  state.counters["usage_hold_ms"] = usage_ms;
  state.counters["active_hold_ms"] = active_ms;
  state.counters["pool_threads_held"] = held_threads;
  state.counters["pool_share_pct"] = 100.0 * held_threads / pool_threads;
}
BENCHMARK(BM_QlixThreePollingWindows)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
