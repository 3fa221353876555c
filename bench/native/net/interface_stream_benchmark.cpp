// Stream items per second through the interface framing's general stream task: ten connections, each
// with one stream whose producer sends values as fast as the item channel takes them, batched into Chunks
// and written by the connection's writer to an in-memory socket.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <vector>

#include "kavri/net/testing/fake_ws.hpp"
#include "kavri/net/ws/interface_services.hpp"
#include "kavri/net/ws/interface_streams.hpp"
#include "kavri/net/ws/interface_writer.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

namespace asio = boost::asio;
using kavri::support::Json;
using namespace kavri::net;

constexpr int kSubscribers = 10;

// Services with only start_stream set. It ignores the method name and parameters it is handed, and
// spawns a producer of items_per_stream values on the executor it is given.
std::shared_ptr<const InterfaceServices> producing_services(int items_per_stream) {
  auto s = std::make_shared<InterfaceServices>();
  s->start_stream = [items_per_stream](std::shared_ptr<kavri::server::AppState>, const std::string&, Json,
                                       StreamItems::Sender items, asio::any_io_executor executor) {
    return kavri::support::async::TaskHandle::spawn(
        executor, [items = std::move(items), items_per_stream]() mutable -> asio::awaitable<void> {
          for (int i = 0; i < items_per_stream; ++i) {
            StreamItem item = Json{{"sequence", i}, {"type", "thread.message-sent"}};
            // Suspends while the channel has no room, which ties the producer's pace to the stream
            // task; a false result ends the producer early.
            if (!co_await items.send(std::move(item))) co_return;
          }
        });
  };
  return s;
}

// Each iteration builds ten fresh connections inside the timed part, a cost spread over 10 *
// items_per_stream items: 10,000 for the smaller argument and 200,000 for the larger.
void BM_InterfaceStreamTenSubscribers(benchmark::State& state) {
  const int items_per_stream = static_cast<int>(state.range(0));
  auto services = producing_services(items_per_stream);
  auto app = std::make_shared<kavri::server::AppState>();
  std::size_t frames = 0;
  for (auto _ : state) {
    // Declared before the sockets built on it, so it is destroyed after them.
    asio::io_context io;
    std::vector<std::shared_ptr<testing::FakeWs>> sockets;
    for (int c = 0; c < kSubscribers; ++c) {
      auto ws = std::make_shared<testing::FakeWs>(io);
      sockets.push_back(ws);
      // Two ends of one outgoing queue: the writer takes frames from out and puts them on the
      // socket, while the stream task feeds in through its FrameSink. Both ends are moved into
      // their tasks, so this loop keeps neither.
      auto [in, out] = Outgoing::create(kOutgoingCapacity);
      asio::co_spawn(io, run_interface_writer(std::move(out), ws), asio::detached);
      asio::co_spawn(io,
                     run_interface_stream(app, Json(c), "orchestration.subscribeThread", Json::object(),
                                          FrameSink(std::move(in)), services),
                     asio::detached);
    }
    // Nothing spawned above runs until here. All connections take turns on this one thread until
    // no work is left, and only then are the written frames counted.
    io.run();
    for (const auto& ws : sockets) frames += ws->written().size();
  }
  state.SetItemsProcessed(state.iterations() * kSubscribers * items_per_stream);
  // Average frames per iteration over all ten sockets; set against the item count, it shows how
  // many items a Chunk carries.
  state.counters["frames_per_iteration"] =
      benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_InterfaceStreamTenSubscribers)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
