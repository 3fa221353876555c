// The integration history and stream: threadHistory on a thread of 50,000 stored events (the whole replay
// through the reducer, the window and the answer), the engine-lock hold of one history page (500 events read
// under the lock, the only time a history call holds it), and stream items per second while a fast and a
// slow subscriber each replay 5,000 stored events at the same time (10,000 items in all).
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <string>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/integration/subscribe.hpp"
#include "kavri/server/methods/dispatch.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace integration_stream_bench {

namespace asio = boost::asio;
namespace c = kavri::contracts;
using kavri::support::Json;
namespace srv = kavri::server;

constexpr int kHistoryEvents = 50'000;
constexpr int kReplayEvents = 5'000;

struct Server {
  srv::testing::TempDir dir;
  std::shared_ptr<srv::AppState> state;
};

bool open_server(benchmark::State& bench, Server& server) {
  std::filesystem::create_directories(server.dir.path() / "userdata");
  auto runtime = srv::open_server_runtime(server.dir.path() / "userdata");
  if (!runtime) {
    bench.SkipWithError(runtime.error().to_string().c_str());
    return false;
  }
  srv::ServerIdentity identity;
  identity.state_dir = server.dir.path() / "userdata";
  identity.environment_id = c::EnvironmentId::trusted("env-1");
  identity.server_token = "owner-token-0123456789";
  identity.host_name = "host";
  identity.server_version = "0.1.0";
  server.state = srv::build_server_state(std::move(*runtime), identity);
  const auto actor = c::OrchestrationActorKind::Client;
  srv::dispatch_command(server.state->runtime, srv::testing::project_create("c-p", "p1"), actor);
  srv::dispatch_command(server.state->runtime, srv::testing::thread_create("c-t", "t1", "p1"), actor);
  return true;
}

// Finished tool calls of one turn, as a long agent session leaves them.
void append_tool_calls(const Server& server, int count) {
  for (int i = 0; i < count; ++i) {
    c::ThreadActivityAppendCommand append;
    append.command_id = c::CommandId::trusted("a" + std::to_string(i));
    append.thread_id = c::ThreadId::trusted("t1");
    append.activity.id = c::EventId::trusted("act-" + std::to_string(i));
    append.activity.kind = "tool.completed";
    append.activity.summary = "Ran a command";
    append.activity.turn_id = c::TurnId::trusted("u1");
    append.activity.payload = c::make_json_value(
        Json{{"toolCallId", "k" + std::to_string(i)},
             {"toolName", "Bash"},
             {"input", {{"command", "npm test -- --shard " + std::to_string(i)}}},
             {"output", std::string(200, 'o')}});
    append.activity.created_at = append.created_at = "2026-02-01T00:00:00.000Z";
    srv::dispatch_internal_via_port(server.state->runtime, append);
  }
}

template <class Op>
auto run_one(asio::io_context& io, Op op) {
  std::optional<typename decltype(op())::value_type> result;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { result = co_await op(); }, asio::detached);
  io.restart();
  io.run();
  return std::move(*result);
}

void BM_IntegrationThreadHistory(benchmark::State& state) {
  Server server;
  if (!open_server(state, server)) return;
  append_tool_calls(server, kHistoryEvents);
  asio::io_context io;
  const Json params = {{"threadId", "t1"}};
  std::size_t items = 0;
  for (auto _ : state) {
    auto answer = run_one(io, [&] { return srv::methods::dispatch_rpc_method(server.state, "integration.threadHistory", params); });
    if (!answer) state.SkipWithError(answer.error().message.c_str());
    else items = (*answer)["events"].size();
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_IntegrationThreadHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One page of the history replay: the engine lock is held for exactly this read.
void BM_IntegrationHistoryPageUnderLock(benchmark::State& state) {
  Server server;
  if (!open_server(state, server)) return;
  append_tool_calls(server, kHistoryEvents);
  std::int64_t cursor = 0;
  for (auto _ : state) {
    auto page = srv::fetch_thread_events_after(server.state->runtime, "t1", cursor, 500);
    if (!page || page->events.empty()) {
      cursor = 0;
      continue;
    }
    cursor = static_cast<std::int64_t>(page->events.back().sequence);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_IntegrationHistoryPageUnderLock)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Two subscriptions replay the same 5,000 events; the slow client takes one item per round of the loop, so
// its stream waits on its full channel of 64 while the fast one goes on.
void BM_IntegrationStreamReplayFastAndSlow(benchmark::State& state) {
  Server server;
  if (!open_server(state, server)) return;
  append_tool_calls(server, kReplayEvents);
  asio::io_context io;
  std::size_t total = 0;
  int round = 0;
  for (auto _ : state) {
    const auto runtime = server.state->runtime;
    const std::uint64_t head = srv::run_read_model_query(
        runtime, [](const c::OrchestrationReadModel& model) { return model.snapshot_sequence; });
    const Json params = {{"after", head - kReplayEvents}};
    {
      auto [fast_sink, fast] = srv::streams::StreamItemQueue::create(64);
      auto [slow_sink, slow] = srv::streams::StreamItemQueue::create(64);
      asio::co_spawn(io, srv::integration::run_integration_subscription(runtime, params, std::move(fast_sink)),
                     asio::detached);
      asio::co_spawn(io, srv::integration::run_integration_subscription(runtime, params, std::move(slow_sink)),
                     asio::detached);
      std::size_t fast_items = 0, slow_items = 0;
      // a ready marker and 5,000 items each
      while (fast_items < kReplayEvents + 1 || slow_items < kReplayEvents + 1) {
        io.restart();
        io.poll();
        while (fast.try_recv()) ++fast_items;
        if (slow.try_recv()) ++slow_items;
      }
      total += fast_items + slow_items;
    }
    // With both clients gone, one more event ends the two streams at their next send.
    state.PauseTiming();
    c::ThreadMetaUpdateCommand rename;
    rename.command_id = c::CommandId::trusted("c-end" + std::to_string(round));
    rename.thread_id = c::ThreadId::trusted("t1");
    rename.title = "Round " + std::to_string(round++);
    srv::dispatch_command(runtime, rename, c::OrchestrationActorKind::Client);
    io.restart();
    io.poll();
    state.ResumeTiming();
  }
  state.counters["items/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IntegrationStreamReplayFastAndSlow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace integration_stream_bench
