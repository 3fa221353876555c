#include "kavri/net/ws/interface_writer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "kavri/net/testing/fake_ws.hpp"
#include "kavri/support/async/queue_async.hpp"

namespace kavri::net {
namespace {

namespace asio = boost::asio;

TEST(InterfaceWriter, FramesOfAnInterruptedStreamAfterItsExitAreDropped) {
  asio::io_context io;
  auto ws = std::make_shared<testing::FakeWs>(io);
  auto [in, frames] = Outgoing::create(kOutgoingCapacity);
  auto stream = std::make_shared<StreamMark>();
  auto other = std::make_shared<StreamMark>();
  // What a stop racing with a send can leave in the queue: a chunk queued before the interrupt Exit
  // (written), and one that landed after it (dropped).
  ASSERT_TRUE(in.try_send({"before", stream, false}));
  ASSERT_TRUE(in.try_send({"interrupt-exit", stream, true}));
  ASSERT_TRUE(in.try_send({"late", stream, false}));
  ASSERT_TRUE(in.try_send({"other-stream", other, false}));
  ASSERT_TRUE(in.try_send({"handler", nullptr, false}));
  in.reset();
  bool done = false;
  asio::co_spawn(io, run_interface_writer(std::move(frames), ws), [&](std::exception_ptr) { done = true; });
  io.run();
  EXPECT_TRUE(done);
  EXPECT_EQ(ws->written(), (std::vector<std::string>{"before", "interrupt-exit", "other-stream", "handler"}));
}

TEST(InterfaceWriter, AFailedWriteStopsTheWriterAndLaterSendsFail) {
  asio::io_context io;
  auto ws = std::make_shared<testing::FakeWs>(io);
  ws->break_writes();
  auto [in, frames] = Outgoing::create(1);
  FrameSink sink(in);
  in.reset();
  std::vector<bool> sent;
  asio::co_spawn(io, run_interface_writer(std::move(frames), ws), asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) {
          support::Json frame = support::Json{{"n", i}};
          sent.push_back(co_await sink.send(std::move(frame)));
        }
        sink.reset();
      },
      asio::detached);
  io.run();
  EXPECT_TRUE(ws->written().empty());
  // The first frame was queued (and its write failed); the writer had stopped before the others.
  EXPECT_EQ(sent, (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace kavri::net
