// Streaming deltas from an app-server: each line read, classified and queued by the stdout reader, then taken
// by the consumer the way the session pump takes its batches (one wait, then what is already waiting).
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <string>

#include "kavri/codex/client.hpp"
#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/support/async/queue_async.hpp"

namespace {

namespace asio = boost::asio;
using namespace kavri::codex;

std::string delta_line(int i) {
  return R"({"method":"item/agentMessage/delta","params":{"threadId":"01a27527-f348-76e3-af08-6d98ea5d0b80",)"
         R"("turnId":"01a27527-f541-70f3-ae75-6f2eeb11ae73","itemId":"msg_1","delta":"token )" +
         std::to_string(i) + R"( "},"emittedAtMs":1797261883428})";
}

void BM_ClassifyDeltaLine(benchmark::State& state) {
  const std::string line = delta_line(42);
  for (auto _ : state) benchmark::DoNotOptimize(classify_codex_stdout_line(line));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyDeltaLine);

// Lines through the reader task and the event channel to a batching consumer.
void BM_DeltaNotificationsThroughReaderAndChannel(benchmark::State& state) {
  const int per_round = static_cast<int>(state.range(0));
  std::vector<std::string> lines;
  for (int i = 0; i < per_round; ++i) lines.push_back(delta_line(i));
  for (auto _ : state) {
    asio::io_context io;
    testing::ScriptedChild child(io.get_executor());
    CodexClient client = start_codex_client(io.get_executor(), child.streams());
    CodexEventReceiver events = take_codex_events(client);
    for (const auto& line : lines) child.out.push(line);
    child.out.end();
    child.err.end();
    std::size_t received = 0;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          for (;;) {
            auto receiving = events.recv();
            auto message = co_await std::move(receiving);
            if (!message) break;
            ++received;
            for (std::size_t taken = 1; taken < 256; ++taken) {
              auto more = events.try_recv();
              if (!more) break;
              ++received;
            }
          }
        },
        asio::detached);
    io.run();
    if (received != lines.size()) state.SkipWithError("lost messages");
  }
  state.SetItemsProcessed(state.iterations() * per_round);
}
BENCHMARK(BM_DeltaNotificationsThroughReaderAndChannel)->Arg(10000);

}  // namespace
