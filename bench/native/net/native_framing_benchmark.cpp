// Round trips per second of the native framing over one in-memory connection: a call frame in, its answer
// frame out, through frame intake, the scope check, the method table and the writer.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

#include "kavri/net/testing/fake_ws.hpp"
#include "kavri/net/testing/native_harness.hpp"
#include "kavri/net/ws/native_connection.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace {

namespace asio = boost::asio;
using kavri::net::testing::FakeWs;
using kavri::net::testing::NativeTestState;

constexpr int kRoundTrips = 500;

// Sends each frame text that `next(i)` gives and waits for its answer, over a fresh connection per batch.
template <class Next>
void run_round_trips(benchmark::State& state, NativeTestState& env, Next next) {
  int sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    asio::io_context io;
    auto ws = std::make_shared<FakeWs>(io);
    bool ended = false;
    asio::co_spawn(io, kavri::net::run_native_connection(ws, env.state(), kavri::server::auth::OwnerPrincipal{}),
                   [&](std::exception_ptr) { ended = true; });
    state.ResumeTiming();
    for (int i = 0; i < kRoundTrips; ++i) {
      const std::size_t before = ws->written().size();
      ws->client_sends_text(next(sent++));
      while (ws->written().size() == before) io.run_one();
    }
    state.PauseTiming();
    ws->client_closes();
    kavri::net::testing::run_until(io, [&] { return ended; });
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void BM_NativeProbe(benchmark::State& state) {
  NativeTestState env;
  run_round_trips(state, env, [](int i) {
    return R"({"t":"call","id":)" + std::to_string(i) + R"(,"method":"server.probe","params":null})";
  });
}
BENCHMARK(BM_NativeProbe)->Unit(benchmark::kMicrosecond);

// An internal command type: the client command decoder refuses it, so this is the round trip of a
// refused dispatch (decode and error frame, no engine work).
void BM_NativeDispatchAssistantDelta(benchmark::State& state) {
  NativeTestState env;
  run_round_trips(state, env, [](int i) {
    return R"({"t":"call","id":)" + std::to_string(i) +
           R"(,"method":"orchestration.dispatchCommand","params":{"type":"thread.message.assistant.delta","commandId":"d)" +
           std::to_string(i) +
           R"(","threadId":"t1","messageId":"m1","delta":"hello ","createdAt":"2026-02-01T00:00:01.000Z"}})";
  });
}
BENCHMARK(BM_NativeDispatchAssistantDelta)->Unit(benchmark::kMicrosecond);

// An accepted client command: decode, the engine on the blocking pool, a stored event, the result frame.
void BM_NativeDispatchThreadMetaUpdate(benchmark::State& state) {
  NativeTestState env;
  const auto& runtime = env.state()->runtime;
  using kavri::contracts::OrchestrationActorKind;
  if (!kavri::server::dispatch_command(runtime, kavri::server::testing::project_create("c-p", "p1"),
                                       OrchestrationActorKind::Client) ||
      !kavri::server::dispatch_command(runtime, kavri::server::testing::thread_create("c-t", "t1", "p1"),
                                       OrchestrationActorKind::Client)) {
    state.SkipWithError("setup commands failed");
    return;
  }
  run_round_trips(state, env, [](int i) {
    const std::string n = std::to_string(i);
    return R"({"t":"call","id":)" + n +
           R"(,"method":"orchestration.dispatchCommand","params":{"type":"thread.meta.update","commandId":"u)" + n +
           R"(","threadId":"t1","title":"Title )" + n + R"("}})";
  });
}
BENCHMARK(BM_NativeDispatchThreadMetaUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
