#include "kavri/server/runtime/broadcast.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "kavri/server/runtime/broadcast_async.hpp"

namespace kavri::server {
namespace {

using Result = RecvResult<int>;

TEST(Broadcast, EachReceiverGetsEveryValueSentAfterItSubscribed) {
  Broadcast<int> channel(8);
  channel.send(1);  // before anyone listens: lost to later receivers
  auto a = channel.subscribe();
  channel.send(2);
  auto b = channel.subscribe();
  channel.send(3);
  EXPECT_EQ(a.try_recv(), Result(2));
  EXPECT_EQ(a.try_recv(), Result(3));
  EXPECT_EQ(a.try_recv(), Result(Empty{}));
  EXPECT_EQ(b.try_recv(), Result(3));
  channel.close();
  EXPECT_EQ(b.try_recv(), Result(Closed{}));
  EXPECT_EQ(a.recv(), Result(Closed{}));
}

TEST(Broadcast, ASlowReceiverLearnsHowManyItLostAndGoesOnWithTheOldestKept) {
  Broadcast<int> channel(4);
  auto slow = channel.subscribe();
  for (int i = 0; i < 10; ++i) channel.send(i);
  EXPECT_EQ(slow.pending(), 10u);
  EXPECT_EQ(slow.try_recv(), Result(Lagged{6}));
  for (int want = 6; want < 10; ++want) EXPECT_EQ(slow.try_recv(), Result(want));
  EXPECT_EQ(slow.try_recv(), Result(Empty{}));
  channel.send(10);
  EXPECT_EQ(slow.recv_for(std::chrono::milliseconds(1)), Result(10));
  EXPECT_EQ(slow.recv_for(std::chrono::milliseconds(1)), Result(Empty{}));
}

TEST(Broadcast, AValueIsLetGoOnceEveryReceiverThatWasThereHasItOrIsGone) {
  Broadcast<std::shared_ptr<int>> channel(8);
  auto sent_to_nobody = std::make_shared<int>(0);
  channel.send(sent_to_nobody);
  EXPECT_EQ(sent_to_nobody.use_count(), 1);
  auto a = channel.subscribe();
  auto b = channel.subscribe();
  auto value = std::make_shared<int>(1);
  channel.send(value);
  EXPECT_EQ(value.use_count(), 2);  // kept once, for both
  EXPECT_EQ(*std::get<std::shared_ptr<int>>(a.try_recv()), 1);
  EXPECT_EQ(value.use_count(), 2) << "b has yet to take it";
  auto taken = std::get<std::shared_ptr<int>>(b.try_recv());
  EXPECT_EQ(value.use_count(), 2) << "held by the last taker only";
  taken.reset();
  EXPECT_EQ(value.use_count(), 1);
  // A receiver that goes lets go of what it had yet to take; one moved away keeps its place.
  auto later = std::make_shared<int>(2);
  channel.send(later);
  EXPECT_EQ(later.use_count(), 2);
  auto moved = std::move(a);
  { auto gone = std::move(b); }
  EXPECT_EQ(later.use_count(), 2);
  EXPECT_EQ(*std::get<std::shared_ptr<int>>(moved.try_recv()), 2);
  EXPECT_EQ(later.use_count(), 1);
}

TEST(Broadcast, AValueSentUnwokenIsThereAtOnceButWakesAWaitingReceiverOnlyOnWake) {
  boost::asio::io_context io;
  Broadcast<int> channel(8);
  auto polled = channel.subscribe();
  auto waiting = channel.subscribe();
  std::vector<int> got;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    for (;;) {
      Result next = co_await async_recv<int>(waiting);
      if (!std::holds_alternative<int>(next)) co_return;
      got.push_back(std::get<int>(next));
    }
  }, boost::asio::detached);
  io.poll();
  channel.send_unwoken(1);
  channel.send_unwoken(2);
  io.poll();
  EXPECT_TRUE(got.empty()) << "nobody woke the waiting receiver";
  EXPECT_EQ(polled.try_recv(), Result(1));
  channel.wake();
  io.poll();
  EXPECT_EQ(got, (std::vector<int>{1, 2})) << "one wake for both values, in their order";
  EXPECT_EQ(polled.try_recv(), Result(2));
  channel.close();
  io.run();
}

// Senders on many threads take one lock around "assign sequence + send", as the dispatch does with its
// engine lock. Every receiver sees each value at most once, in strictly increasing order, and whatever it
// did not see it was told it lost: a gap in what it reads is exactly the lag reported before it.
TEST(Broadcast, KeepsOrderAcrossConcurrentSendersForEveryReceiver) {
  constexpr int kThreads = 8, kPerThread = 10'000 / kThreads, kTotal = kThreads * kPerThread;
  Broadcast<int> channel(4096);
  std::vector<Broadcast<int>::Receiver> receivers;
  for (int i = 0; i < 3; ++i) receivers.push_back(channel.subscribe());
  auto slow = channel.subscribe();

  std::vector<std::thread> listeners;
  std::atomic<int> failures = 0;
  for (auto& r : receivers) {
    listeners.emplace_back([&r, &failures] {
      long long expect = 0, accounted = 0;
      while (true) {
        auto got = r.recv();
        if (std::holds_alternative<Closed>(got)) break;
        if (auto* lag = std::get_if<Lagged>(&got)) {
          expect += static_cast<long long>(lag->count);
          accounted += static_cast<long long>(lag->count);
          continue;
        }
        if (std::get<int>(got) != expect) ++failures;
        ++expect;
        ++accounted;
      }
      if (accounted != kTotal) ++failures;
    });
  }

  std::mutex engine_lock;
  int next_sequence = 0;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        std::lock_guard lock(engine_lock);
        channel.send(next_sequence++);
      }
    });
  }
  for (auto& s : senders) s.join();
  channel.close();
  for (auto& l : listeners) l.join();
  EXPECT_EQ(failures.load(), 0);

  // The receiver that never read lost all but the last 4096 and then reads those in order.
  EXPECT_EQ(slow.try_recv(), Result(Lagged{kTotal - 4096}));
  int expect = kTotal - 4096;
  while (true) {
    auto got = slow.try_recv();
    if (!std::holds_alternative<int>(got)) {
      EXPECT_EQ(got, Result(Closed{}));
      break;
    }
    EXPECT_EQ(std::get<int>(got), expect++);
  }
  EXPECT_EQ(expect, kTotal);
}

}  // namespace
}  // namespace kavri::server
