// What the account pool adds to the server's hot paths: the delay of a Claude session start while its pin is
// asserted (the pool stand-in answering at once or after 2 s; a pin is an account lookup and a PUT; with the
// settings sync's pass handed to the blocking pool first, here one that ends at once), and the
// cost of the heartbeat hook the dispatch calls under its engine lock for every "turn.stats" activity, in
// bursts over 50 threads, linked and unlinked (a held-back update is one map lookup; one let through reads
// the link file and queues the report).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "kavri/server/qlix/runtime_hooks.hpp"
#include "kavri/server/qlix/testing/pool_fixture.hpp"

namespace {

namespace qlix_hooks_bench = kavri::server::qlix;

void BM_QlixSessionPinDelay(benchmark::State& state) {
  qlix_hooks_bench::testing::PoolFixture f;
  f.link();
  const std::chrono::milliseconds delay(state.range(0));
  using Answer = qlix_hooks_bench::testing::PoolStandIn::Answer;
  f.pool.on("GET /accounts", Answer{.body = R"({"accounts":[{"id":"p1","accountUuid":"a","orgUuid":"o"}]})", .delay = delay});
  f.pool.on("PUT /sessions/s-1/pin", Answer{.body = R"({"ok":true,"data":{}})", .delay = delay});
  qlix_hooks_bench::SessionSync sync;
  if (state.range(1) != 0) sync = [] {};
  qlix_hooks_bench::QlixRuntimeHooks hooks(f.context, sync);
  for (auto _ : state) hooks.assert_session_pin(kavri::server::SessionPinRequest{"t1", "s-1", "a:o", "Work"});
  state.counters["requests_per_start"] = 2;
}
BENCHMARK(BM_QlixSessionPinDelay)
    ->ArgNames({"delay_ms", "sync"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_QlixTurnStatsBurst(benchmark::State& state) {
  const bool linked = state.range(0) != 0;
  qlix_hooks_bench::testing::PoolFixture f;
  if (linked) f.link();
  f.pool.on("POST /time/heartbeat", R"({"ok":true})");
  qlix_hooks_bench::QlixRuntimeHooks hooks(f.context);
  kavri::server::UsageMemory usage;
  std::uint64_t tokens = 0;
  for (auto _ : state) {
    // one burst: 1,000 updates over 50 threads, each with grown counters
    for (int i = 0; i < 1000; ++i) {
      ++tokens;
      hooks.send_time_heartbeat(usage, kavri::server::UsageHeartbeat{.thread_id = "t" + std::to_string(i % 50),
                                                                     .project = "app",
                                                                     .model = "opus",
                                                                     .branch = std::nullopt,
                                                                     .input_tokens = tokens,
                                                                     .output_tokens = 1,
                                                                     .api_calls = 1,
                                                                     .tool_calls = 0});
    }
  }
  hooks.sender().wait_idle();
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["heartbeats_sent"] = static_cast<double>(f.pool.requests().size());
}
BENCHMARK(BM_QlixTurnStatsBurst)->ArgName("linked")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
