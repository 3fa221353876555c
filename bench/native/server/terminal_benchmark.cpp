// Terminal output's hot path: `cat` of a 200 MB text file in a real shell (Debian's dash) on a
// pseudo-terminal, through the output reader, the history and one attached stream, whose items a consumer
// takes as the transport would (the shared text of each). Reports MB/s of the file, the events the stream
// lost to lag, and the longest wait a concurrent user of the "terminals" lock saw meanwhile (which bounds
// the longest hold of the lock by the reader and the stream).
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/terminal/registry.hpp"
#include "kavri/server/terminal/sessions.hpp"
#include "kavri/server/terminal/terminal_streams.hpp"
#include "kavri/support/async/task_async.hpp"

namespace {

namespace asio = boost::asio;
using namespace kavri::server;
using namespace kavri::server::terminal;

constexpr std::size_t kFileBytes = 200'000'000;

// 99 printable characters and a line feed per line, two million lines.
struct TextFile {
  kavri::server::testing::TempDir dir;
  std::string path = (dir.path() / "output.txt").string();
  TextFile() {
    std::string line;
    for (int i = 0; i < 99; ++i) line.push_back(static_cast<char>('!' + i % 94));
    line.push_back('\n');
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < kFileBytes; written += line.size()) out << line;
  }
};

void BM_TerminalCat200MB(benchmark::State& state) {
  static TextFile file;
  ::setenv("SHELL", "/bin/sh", 1);
  double mb_per_s = 0;
  double longest_wait_us = 0;
  double lost = 0;
  for (auto _ : state) {
    auto app = std::make_shared<AppState>();
    const TerminalManager manager = app->terminals;
    TerminalOpenRequest request;
    request.thread_id = "T";
    request.terminal_id = "term-1";
    request.cwd = file.dir.path().string();
    request.env = {{"PS1", ""}};
    if (!open_terminal_session(manager, request)) {
      state.SkipWithError("no shell");
      return;
    }

    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> longest_ns{0};
    std::thread prober([&] {
      while (!stop.load()) {
        const auto asked = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(list_running_terminal_pids(manager));
        const auto waited = (std::chrono::steady_clock::now() - asked).count();
        if (waited > longest_ns.load()) longest_ns.store(waited);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });

    asio::io_context io;
    auto [sink, received] = streams::StreamItemQueue::create(64);
    std::chrono::steady_clock::time_point began;
    std::chrono::steady_clock::duration took{};
    std::uint64_t events = 0;
    std::uint64_t last_sequence = 0;
    std::thread typist;
    auto consume = [&, received = std::move(received)]() mutable -> asio::awaitable<void> {
      for (;;) {
        auto item = co_await received.recv();
        if (!item) co_return;
        if (std::holds_alternative<kavri::support::Json>(*item)) {
          // The snapshot: the stream is attached, so the shell may start.
          began = std::chrono::steady_clock::now();
          typist = std::thread(
              [&] { write_terminal_input(manager, "T", "term-1", "stty -echo; cat " + file.path + "; exit\n"); });
          continue;
        }
        const auto* encoded = std::get_if<streams::EncodedItem>(&*item);
        if (!encoded) co_return;
        ++events;
        const std::string& text = *encoded->text;
        if (text.find(R"("type":"exited")") != std::string::npos) {
          took = std::chrono::steady_clock::now() - began;
          const auto at = text.find(R"("sequence":)");
          last_sequence = std::strtoull(text.c_str() + at + 11, nullptr, 10);
          io.stop();
          co_return;
        }
      }
    };
    kavri::support::Json params = {{"threadId", "T"}, {"terminalId", "term-1"}};
    auto task = kavri::support::async::TaskHandle::spawn(io.get_executor(), [app, params, sink = std::move(sink)]() mutable {
      return run_terminal_attach(app, params, std::move(sink));
    });
    asio::co_spawn(io, std::move(consume), asio::detached);
    io.run();
    stop = true;
    prober.join();
    if (typist.joinable()) typist.join();
    close_terminal_sessions(manager, "T", std::nullopt);
    if (last_sequence == 0) {
      state.SkipWithError("the shell did not finish");
      return;
    }
    mb_per_s = std::max(mb_per_s, static_cast<double>(kFileBytes) / 1e6 / std::chrono::duration<double>(took).count());
    longest_wait_us = std::max(longest_wait_us, static_cast<double>(longest_ns.load()) / 1000.0);
    // Every event of the shell but "started" (published before the stream attached) should have come.
    lost = std::max(lost, static_cast<double>(last_sequence - 1 - events));
  }
  state.counters["MB/s"] = mb_per_s;
  state.counters["longest_lock_wait_us"] = longest_wait_us;
  state.counters["events_lost"] = lost;
}
BENCHMARK(BM_TerminalCat200MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// What the output reader does under "terminals" for one 8 KiB chunk once the history is full: append with
// the trim, stamp and send the event (with one attached receiver).
void BM_TerminalChunkUnderLock(benchmark::State& state) {
  TerminalManager manager;
  auto receiver = manager.events->subscribe();
  TerminalSession session;
  session.thread_id = "T";
  session.terminal_id = "term-1";
  const std::string chunk(8192, 'x');
  for (int i = 0; i < 128; ++i) session.history.append(chunk);
  for (auto _ : state) {
    kavri::support::Json output = kavri::support::Json::object();
    output["type"] = "output";
    output["data"] = chunk;  // built before the lock is taken: an upper bound
    session.history.append(chunk);
    publish_terminal_event(*manager.events, session, std::move(output));
    benchmark::DoNotOptimize(receiver.try_recv());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_TerminalChunkUnderLock)->Unit(benchmark::kMicrosecond);

// The longest hold by design: a snapshot of a full history (512 KiB copied and decoded under the lock).
void BM_TerminalSnapshotUnderLock(benchmark::State& state) {
  TerminalSession session;
  session.thread_id = "T";
  session.terminal_id = "term-1";
  const std::string chunk(8192, 'x');
  for (int i = 0; i < 128; ++i) session.history.append(chunk);
  for (auto _ : state) benchmark::DoNotOptimize(build_terminal_snapshot(session));
}
BENCHMARK(BM_TerminalSnapshotUnderLock)->Unit(benchmark::kMicrosecond);

}  // namespace
