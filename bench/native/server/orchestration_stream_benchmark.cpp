// The orchestration streams' hot paths. Shell stream: the change filter per event (a repeated shell, a
// changed one, and the shell built from the read model first), and a replay of 100,000 stored events
// through the whole stream, reporting events per second and the longest wait a concurrent engine-lock
// user saw meanwhile (which bounds the longest hold of the lock by the replay). Thread stream: a live
// event's item text, encoded afresh or taken from the shared encoding.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "kavri/contracts/encode/values.hpp"
#include "kavri/core/shell/thread_shell.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/server/methods/streams/orchestration_streams.hpp"
#include "kavri/server/methods/streams/shell_stream_state.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace {

namespace asio = boost::asio;
namespace c = kavri::contracts;
using namespace kavri::server;
using kavri::server::streams::ShellStreamState;

constexpr auto kActor = c::OrchestrationActorKind::Provider;

c::OrchestrationCommand rename(std::string command_id, std::string thread, std::string title) {
  c::ThreadMetaUpdateCommand command;
  command.command_id = c::CommandId::trusted(std::move(command_id));
  command.thread_id = c::ThreadId::trusted(std::move(thread));
  command.title = std::move(title);
  return command;
}

// A log of `events` events over 100 threads: mostly streamed answer text, every tenth a rename.
struct Log {
  kavri::server::testing::TempDir dir;
  std::optional<ServerRuntime> runtime;
};
Log& shared_log(std::int64_t events) {
  static Log* log = [events] {
    auto* made = new Log;
    auto runtime = open_server_runtime(made->dir.path());
    if (!runtime) std::abort();
    dispatch_command(*runtime, kavri::server::testing::project_create("c-p", "p1"), kActor);
    constexpr int kThreads = 100;
    for (int t = 0; t < kThreads; ++t)
      dispatch_command(*runtime, kavri::server::testing::thread_create("c-t" + std::to_string(t), "t" + std::to_string(t), "p1"), kActor);
    for (std::int64_t i = kThreads + 1; i < events; ++i) {
      const std::string thread = "t" + std::to_string(i % kThreads);
      const std::string id = "c" + std::to_string(i);
      if (i % 10 == 0) dispatch_command(*runtime, rename(id, thread, "Title " + id), kActor);
      else dispatch_command(*runtime, kavri::server::testing::assistant_delta(id, thread, "token "), kActor);
    }
    made->runtime = std::move(*runtime);
    return made;
  }();
  return *log;
}

// A realistic shell: a thread with a few hundred messages and work-log entries folded in by the dispatch.
c::OrchestrationThreadShell busy_shell() {
  Log& log = shared_log(100'000);
  return log.runtime->engine->with([](CommandEngine& engine) {
    return kavri::core::build_thread_shell(engine.read_model.threads.front());
  });
}

void BM_FilterRepeatedShell(benchmark::State& state) {
  const c::OrchestrationShellStreamItem item = c::ShellThreadUpserted{1, busy_shell()};
  ShellStreamState shown;
  shown.filter_shell_item(item);
  for (auto _ : state) benchmark::DoNotOptimize(shown.filter_shell_item(item));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterRepeatedShell);

void BM_FilterChangedShell(benchmark::State& state) {
  c::OrchestrationShellStreamItem a = c::ShellThreadUpserted{1, busy_shell()};
  c::OrchestrationShellStreamItem b = a;
  std::get<c::ShellThreadUpserted>(b).thread.updated_at = "2030-01-01T00:00:00.000Z";
  ShellStreamState shown;
  bool flip = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shown.filter_shell_item(flip ? a : b));
    flip = !flip;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterChangedShell);

// What a live event costs a shell stream in all: the shell built from the read model, then filtered.
void BM_ShellItemThenFilter(benchmark::State& state) {
  Log& log = shared_log(100'000);
  auto event = std::make_shared<c::OrchestrationEvent>();
  event->aggregate_id = "t1";
  event->body = c::ThreadMetaUpdated{};
  ShellStreamState shown;
  for (auto _ : state) {
    auto item = log.runtime->engine->with(
        [&](CommandEngine& engine) { return streams::shell_item_in(engine.read_model, *event); });
    benchmark::DoNotOptimize(shown.filter_shell_item(*item));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShellItemThenFilter);

void BM_ShellReplay100k(benchmark::State& state) {
  Log& log = shared_log(100'000);
  const ServerRuntime& runtime = *log.runtime;
  double longest_wait_us = 0;
  std::int64_t items = 0;
  for (auto _ : state) {
    // A concurrent user of the engine lock records its longest wait.
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> longest_ns{0};
    std::thread prober([&] {
      while (!stop.load()) {
        const auto asked = std::chrono::steady_clock::now();
        runtime.engine->with([](CommandEngine&) {});
        const auto waited = (std::chrono::steady_clock::now() - asked).count();
        if (waited > longest_ns.load()) longest_ns.store(waited);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    asio::io_context io;
    auto [sink, received] = streams::StreamItemQueue::create(256);
    bool synchronized = false;
    auto consume = [&, received = std::move(received)]() mutable -> asio::awaitable<void> {
      for (;;) {
        auto item = co_await received.recv();
        if (!item) co_return;
        ++items;
        const auto& value = std::get<kavri::support::Json>(*item);
        if (value["kind"] == "synchronized") {
          synchronized = true;
          io.stop();
          co_return;
        }
      }
    };
    c::OrchestrationSubscribeShellInput input{.after_sequence = 0, .request_completion_marker = true};
    auto task = kavri::support::async::TaskHandle::spawn(io.get_executor(), [runtime, input, sink = std::move(sink)]() mutable {
      return streams::run_shell_stream(runtime, input, std::move(sink));
    });
    asio::co_spawn(io, std::move(consume), asio::detached);
    io.run();
    stop = true;
    prober.join();
    if (!synchronized) state.SkipWithError("the replay did not finish");
    longest_wait_us = std::max(longest_wait_us, static_cast<double>(longest_ns.load()) / 1000.0);
  }
  state.counters["events/s"] =
      benchmark::Counter(100'000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["items"] = static_cast<double>(items) / static_cast<double>(state.iterations());
  state.counters["longest_lock_wait_us"] = longest_wait_us;
}
BENCHMARK(BM_ShellReplay100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// A thread stream's cost per live event: the item of a stored event is encoded once into text that every
// stream of that thread sends as it is (bench/native/net times the frames written from it).
StoredEvent sample_event() {
  Log& log = shared_log(100'000);
  auto page = fetch_events_after(*log.runtime, 99'000, 1);
  if (!page || page->empty()) std::abort();
  return std::make_shared<const c::OrchestrationEvent>(page->front());
}

void BM_ThreadEventEncode(benchmark::State& state) {
  const StoredEvent event = sample_event();
  for (auto _ : state) {
    kavri::support::Json item = kavri::support::Json::object();
    item["event"] = c::encode_event_value(*event);
    item["kind"] = "event";
    benchmark::DoNotOptimize(kavri::support::to_json_text(item));
  }
}
BENCHMARK(BM_ThreadEventEncode);

void BM_ThreadEventShared(benchmark::State& state) {
  const StoredEvent event = sample_event();
  for (auto _ : state) {
    streams::EncodedItem item = streams::thread_event_item(event);
    benchmark::DoNotOptimize(item);
  }
}
BENCHMARK(BM_ThreadEventShared);

}  // namespace
