// Throughput of the bounded coroutine queue that carries every outgoing socket frame and stream item.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <string>

#include "kavri/support/async/queue_async.hpp"

namespace {

namespace asio = boost::asio;
using kavri::support::async::AsyncQueue;

// One producer and one consumer on one thread, as the frames of one connection flow.
void BM_QueueOneThread(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  constexpr int kItems = 100'000;
  for (auto _ : state) {
    asio::io_context io;
    auto [sender, receiver] = AsyncQueue<std::string>::create(capacity);
    asio::co_spawn(io, [s = std::move(sender)]() mutable -> asio::awaitable<void> {
      for (int i = 0; i < kItems; ++i) co_await s.send(std::string("{\"t\":\"item\"}"));
    }, asio::detached);
    std::size_t got = 0;
    asio::co_spawn(io, [&, r = std::move(receiver)]() mutable -> asio::awaitable<void> {
      while (auto v = co_await r.recv()) got += v->size();
    }, asio::detached);
    io.run();
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_QueueOneThread)->Arg(64)->Arg(256);

// Producers on other threads than the consumer, as stream producers feeding a connection's writer.
void BM_QueueAcrossThreads(benchmark::State& state) {
  constexpr int kProducers = 4, kEach = 25'000;
  for (auto _ : state) {
    asio::thread_pool pool(4);
    auto [sender, receiver] = AsyncQueue<int>::create(256);
    for (int p = 0; p < kProducers; ++p)
      asio::co_spawn(asio::make_strand(pool), [s = sender]() mutable -> asio::awaitable<void> {
        for (int i = 0; i < kEach; ++i) co_await s.send(i);
      }, asio::detached);
    sender.reset();
    auto done = asio::co_spawn(asio::make_strand(pool), [r = std::move(receiver)]() mutable -> asio::awaitable<int> {
      int n = 0;
      while (co_await r.recv()) ++n;
      co_return n;
    }, asio::use_future);
    benchmark::DoNotOptimize(done.get());
    pool.join();
  }
  state.SetItemsProcessed(state.iterations() * kProducers * kEach);
}
BENCHMARK(BM_QueueAcrossThreads)->UseRealTime();

}  // namespace
