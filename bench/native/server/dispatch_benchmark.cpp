// Streamed assistant text through the whole dispatch: receipt check, decision, append, fold, broadcast;
// from one thread, and from many coroutines through the coroutine entry point.
#include <benchmark/benchmark.h>

#include <optional>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <string>

#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace {

using namespace kavri::server;

// A runtime in `dir` holding project p1 and thread t1; nothing (and the benchmark marked) when it cannot open.
std::optional<ServerRuntime> open_with_thread(benchmark::State& state, const kavri::server::testing::TempDir& dir) {
  auto runtime = open_server_runtime(dir.path());
  if (!runtime) {
    state.SkipWithError(runtime.error().to_string().c_str());
    return std::nullopt;
  }
  const auto actor = kavri::contracts::OrchestrationActorKind::Provider;
  dispatch_command(*runtime, kavri::server::testing::project_create("c-p1", "p1"), actor);
  dispatch_command(*runtime, kavri::server::testing::thread_create("c-t1", "t1", "p1"), actor);
  return std::move(*runtime);
}

void BM_DispatchAssistantDelta(benchmark::State& state) {
  kavri::server::testing::TempDir dir;
  auto runtime = open_with_thread(state, dir);
  if (!runtime) return;
  const auto actor = kavri::contracts::OrchestrationActorKind::Provider;
  auto listener = runtime->event_broadcast->subscribe();  // one live receiver, as a running server has

  std::int64_t n = 0;
  for (auto _ : state) {
    auto result = dispatch_command(*runtime, kavri::server::testing::assistant_delta("d" + std::to_string(n++), "t1", "token "), actor);
    if (!result) state.SkipWithError("dispatch failed");
    benchmark::DoNotOptimize(listener.try_recv());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["dispatches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DispatchAssistantDelta)->Unit(benchmark::kMicrosecond);

// The same dispatch from many coroutines at once on a pool of 8 threads: they queue for the engine lock
// without holding threads, and each hand-over of the lock resumes the next coroutine on its executor.
void BM_AsyncDispatchAssistantDelta(benchmark::State& state) {
  namespace asio = boost::asio;
  const auto coroutines = static_cast<int>(state.range(0));
  constexpr int kPerCoroutine = 64;
  kavri::server::testing::TempDir dir;
  auto runtime = open_with_thread(state, dir);
  if (!runtime) return;
  const auto actor = kavri::contracts::OrchestrationActorKind::Provider;
  auto listener = runtime->event_broadcast->subscribe();

  asio::thread_pool pool(8);
  std::atomic<std::int64_t> next_id = 0;
  std::atomic<bool> failed = false;
  for (auto _ : state) {
    std::atomic<int> running = coroutines;
    std::promise<void> all_done;
    for (int c = 0; c < coroutines; ++c)
      asio::co_spawn(pool, [&]() -> asio::awaitable<void> {
        for (int i = 0; i < kPerCoroutine; ++i) {
          auto command = kavri::server::testing::assistant_delta("d" + std::to_string(next_id++), "t1", "token ");
          auto dispatched = async_dispatch_command(*runtime, std::move(command), actor);
          if (!co_await std::move(dispatched)) failed = true;
        }
        if (--running == 0) all_done.set_value();
      }, asio::detached);
    all_done.get_future().wait();
    while (!std::holds_alternative<Empty>(listener.try_recv())) {
    }
  }
  pool.join();
  if (failed) state.SkipWithError("dispatch failed");
  const auto dispatches = state.iterations() * coroutines * kPerCoroutine;
  state.SetItemsProcessed(dispatches);
  state.counters["dispatches/s"] = benchmark::Counter(static_cast<double>(dispatches), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AsyncDispatchAssistantDelta)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
