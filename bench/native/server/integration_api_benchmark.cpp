// The integration methods on a server holding 10,000 threads: getThread and sendMessage through the method dispatcher
// (its read of the thread, the thread.turn.start dispatch and the answer), and the copy of one thread under
// the engine lock that the thread methods start from. Both take the engine lock; the second is the hold
// every reading call pays, so its time per call is the lock hold time.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <string>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/integration/api_threads.hpp"
#include "kavri/server/methods/dispatch.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace integration_api_bench {

namespace asio = boost::asio;
namespace c = kavri::contracts;
using kavri::support::Json;
namespace srv = kavri::server;

constexpr int kThreads = 10'000;
// The thread the calls address carries a long history, as a day-long thread would: 400 messages and 1,000
// work-log entries unless the benchmark's arguments say otherwise.
constexpr int kTargetMessages = 400;
constexpr int kTargetActivities = 1'000;

// A server state in a private folder (the bench's own: methods_test_support's namespace would clash with the
// using-directives of the other benchmarks in this unity batch).
struct BenchServer {
  srv::testing::TempDir dir;
  std::shared_ptr<srv::AppState> state_;
  const std::shared_ptr<srv::AppState>& state() const { return state_; }
};

bool open_server(benchmark::State& bench, BenchServer& server) {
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
  server.state_ = srv::build_server_state(std::move(*runtime), identity);
  return true;
}

void fill_server(BenchServer& env, int messages = kTargetMessages, int activities = kTargetActivities) {
  const auto& runtime = env.state()->runtime;
  const auto actor = c::OrchestrationActorKind::Client;
  srv::dispatch_command(runtime, srv::testing::project_create("c-p", "p1"), actor);
  for (int i = 0; i < kThreads; ++i)
    srv::dispatch_command(runtime, srv::testing::thread_create("c-t" + std::to_string(i), "t" + std::to_string(i), "p1"), actor);
  runtime.engine->with([&](srv::CommandEngine& engine) {
    auto* thread = kavri::core::find_thread(engine.read_model, "t5000");
    for (int i = 0; i < messages; ++i) {
      c::OrchestrationMessage message;
      message.id = c::MessageId::trusted("old-" + std::to_string(i));
      message.role = i % 2 == 0 ? c::OrchestrationMessageRole::User : c::OrchestrationMessageRole::Assistant;
      message.text = std::string(600, 'x');
      message.created_at = message.updated_at = "2026-02-01T00:00:00.000Z";
      thread->messages.push_back(std::move(message));
    }
    for (int i = 0; i < activities; ++i) {
      c::OrchestrationThreadActivity activity;
      activity.id = c::EventId::trusted("act-" + std::to_string(i));
      activity.kind = "tool.completed";
      activity.payload = c::make_json_value(Json{{"itemType", "command_execution"}, {"detail", std::string(300, 'y')}});
      activity.created_at = "2026-02-01T00:00:00.000Z";
      thread->activities.push_back(std::move(activity));
    }
  });
}

template <class Op>
auto run_one(asio::io_context& io, Op op) {
  std::optional<typename decltype(op())::value_type> result;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { result = co_await op(); }, asio::detached);
  io.restart();
  io.run();
  return std::move(*result);
}

void BM_IntegrationSendMessage(benchmark::State& state) {
  BenchServer env;
  if (!open_server(state, env)) return;
  fill_server(env);
  asio::io_context io;
  std::int64_t n = 0;
  for (auto _ : state) {
    Json params = {{"threadId", "t5000"}, {"text", "keep going"}, {"clientMessageId", "m" + std::to_string(n++)}};
    auto answer = run_one(io, [&] { return srv::methods::dispatch_rpc_method(env.state(), "integration.sendMessage", params); });
    if (!answer) state.SkipWithError(answer.error().message.c_str());
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IntegrationSendMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_IntegrationGetThread(benchmark::State& state) {
  BenchServer env;
  if (!open_server(state, env)) return;
  fill_server(env);
  asio::io_context io;
  const Json params = {{"threadId", "t5000"}};
  for (auto _ : state) {
    auto answer = run_one(io, [&] { return srv::methods::dispatch_rpc_method(env.state(), "integration.getThread", params); });
    if (!answer) state.SkipWithError(answer.error().message.c_str());
    benchmark::DoNotOptimize(answer);
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IntegrationGetThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_IntegrationThreadCopyUnderLock(benchmark::State& state) {
  BenchServer env;
  if (!open_server(state, env)) return;
  fill_server(env, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  asio::io_context io;
  for (auto _ : state) {
    auto thread = run_one(io, [&] { return srv::integration::load_integration_thread(env.state(), "t5000"); });
    benchmark::DoNotOptimize(thread);
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Arguments: messages, work-log entries of the thread read.
BENCHMARK(BM_IntegrationThreadCopyUnderLock)
    ->Args({kTargetMessages, kTargetActivities})
    ->Args({kTargetMessages, 0})
    ->Args({0, kTargetActivities})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace integration_api_bench
