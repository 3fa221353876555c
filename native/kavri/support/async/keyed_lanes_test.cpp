#include "kavri/support/async/keyed_lanes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "kavri/support/async/notifier.hpp"
#include "kavri/support/async/wait_async.hpp"

namespace {

namespace asio = boost::asio;
using kavri::support::async::AsyncNotifier;
using kavri::support::async::KeyedLanes;

// A job that notes its start, waits until `gate` moves past the version it saw at the start, and notes its
// end.
KeyedLanes::Job gated(std::vector<std::string>& log, std::string name, const AsyncNotifier& gate) {
  return [&log, name, &gate]() -> asio::awaitable<void> {
    log.push_back(name + "+");
    const std::uint64_t seen = gate.version();
    co_await kavri::support::async::async_wait_changed(gate, seen);
    log.push_back(name + "-");
  };
}

TEST(KeyedLanes, AKeysJobsRunInOrderWhileOtherKeysGoOn) {
  asio::io_context io;
  std::vector<std::string> log;
  std::vector<std::uint64_t> marks;
  AsyncNotifier a_gate;
  auto lanes = KeyedLanes::create(io.get_executor(), [&marks](std::uint64_t through) { marks.push_back(through); });
  lanes->post("a", 1, gated(log, "a1", a_gate));
  lanes->post("a", 2, gated(log, "a2", a_gate));
  lanes->skip(3);
  lanes->post("b", 4, [&log]() -> asio::awaitable<void> {
    log.push_back("b4");
    co_return;
  });
  io.poll();
  // a1 waits on its gate; a2 waits behind it; b4 ran meanwhile.
  EXPECT_EQ(log, (std::vector<std::string>{"a1+", "b4"}));
  EXPECT_TRUE(lanes->busy("a"));
  EXPECT_FALSE(lanes->busy("b"));
  EXPECT_EQ(lanes->finished_through(), 0u);  // 1 is still running

  a_gate.notify();
  io.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a1+", "b4", "a1-", "a2+"}));
  EXPECT_EQ(lanes->finished_through(), 1u);
  a_gate.notify();
  io.poll();
  EXPECT_FALSE(lanes->busy("a"));
  EXPECT_EQ(lanes->finished_through(), 4u);
  EXPECT_EQ(marks.back(), 4u);
}

TEST(KeyedLanes, AnUnsequencedJobWaitsBehindItsKeyAndHoldsNoMarkBack) {
  asio::io_context io;
  std::vector<std::string> log;
  AsyncNotifier gate;
  auto lanes = KeyedLanes::create(io.get_executor());
  lanes->post("a", 1, gated(log, "a1", gate));
  lanes->post_unsequenced("a", gated(log, "own", gate));
  lanes->post("a", 2, gated(log, "a2", gate));
  io.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a1+"}));
  gate.notify();
  io.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a1+", "a1-", "own+"}));
  EXPECT_EQ(lanes->finished_through(), 1u);  // only 2 is unfinished
  gate.notify();
  io.poll();
  gate.notify();
  io.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a1+", "a1-", "own+", "own-", "a2+", "a2-"}));
  EXPECT_FALSE(lanes->busy("a"));
  EXPECT_EQ(lanes->finished_through(), 2u);
}

TEST(KeyedLanes, AFailedJobEndsAloneAndDrainWaitsForTheRest) {
  asio::io_context io;
  std::vector<std::string> log;
  AsyncNotifier gate;
  auto lanes = KeyedLanes::create(io.get_executor());
  lanes->post("a", 1, []() -> asio::awaitable<void> {
    throw std::runtime_error("boom");
    co_return;
  });
  lanes->post("a", 2, gated(log, "a2", gate));
  bool drained = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    co_await lanes->drain();
    drained = true;
  }, asio::detached);
  io.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a2+"}));
  EXPECT_FALSE(drained);
  gate.notify();
  io.poll();
  EXPECT_TRUE(drained);
  EXPECT_EQ(lanes->finished_through(), 2u);
}

// A reactor owns its lanes and each of its jobs holds the reactor: when the context ends with jobs still queued
// (behind a job that never ends, or on a lane that never started), they must not keep the reactor alive.
TEST(KeyedLanes, AContextThatEndsDropsTheJobsStillQueuedAndFreesWhatTheyHold) {
  struct Reactor {
    std::shared_ptr<KeyedLanes> lanes;
    AsyncNotifier never;
  };
  for (const bool started : {true, false}) {
    SCOPED_TRACE(started ? "behind a job that waits for good" : "on a lane that never started");
    std::weak_ptr<Reactor> gone;
    {
      asio::io_context io;
      auto reactor = std::make_shared<Reactor>();
      reactor->lanes = KeyedLanes::create(io.get_executor());
      gone = reactor;
      reactor->lanes->post("thread", 1, [reactor]() -> asio::awaitable<void> {
        co_await kavri::support::async::async_wait_changed(reactor->never, reactor->never.version());
      });
      reactor->lanes->post("thread", 2, [reactor]() -> asio::awaitable<void> { co_return; });
      if (started) io.poll();
      reactor.reset();
      EXPECT_FALSE(gone.expired());
    }
    EXPECT_TRUE(gone.expired());
  }
}

}  // namespace
