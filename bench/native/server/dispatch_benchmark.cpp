// Streamed assistant text through the whole dispatch: receipt check, decision, append, fold, broadcast.
#include <benchmark/benchmark.h>

#include <string>

#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace {

using namespace kavri::server;

void BM_DispatchAssistantDelta(benchmark::State& state) {
  testing::TempDir dir;
  auto runtime = open_server_runtime(dir.path());
  if (!runtime) {
    state.SkipWithError(runtime.error().to_string().c_str());
    return;
  }
  const auto actor = kavri::contracts::OrchestrationActorKind::Provider;
  dispatch_command(*runtime, testing::project_create("c-p1", "p1"), actor);
  dispatch_command(*runtime, testing::thread_create("c-t1", "t1", "p1"), actor);
  auto listener = runtime->event_broadcast->subscribe();  // one live receiver, as a running server has

  std::int64_t n = 0;
  for (auto _ : state) {
    auto result = dispatch_command(*runtime, testing::assistant_delta("d" + std::to_string(n++), "t1", "token "), actor);
    if (!result) state.SkipWithError("dispatch failed");
    benchmark::DoNotOptimize(listener.try_recv());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["dispatches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DispatchAssistantDelta)->Unit(benchmark::kMicrosecond);

}  // namespace
