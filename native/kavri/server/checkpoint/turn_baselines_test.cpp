/*
 * Checks the baseline promise on one thread: first the plain answers of done, then two concurrent
 * waits driven by a hand-advanced clock and io.poll, which runs ready handlers without blocking.
 */
#include "kavri/server/checkpoint/turn_baselines.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>

namespace kavri::server::checkpoint {
namespace {

namespace asio = boost::asio;

TEST(TurnBaselines, NothingIsAwaitedWithoutACheckpointReactorOrBeforeItStarted) {
  TurnBaselines baselines;
  EXPECT_TRUE(baselines.done(7));
  baselines.serve_after(10);
  EXPECT_TRUE(baselines.done(10));
  EXPECT_FALSE(baselines.done(11));
  baselines.finish(11);
  EXPECT_TRUE(baselines.done(11));
  // Finished requests are matched one by one; finishing 11 says nothing about 12.
  EXPECT_FALSE(baselines.done(12));
}

TEST(TurnBaselines, AWaitEndsWhenItsBaselineIsDoneOrAtItsLimit) {
  asio::io_context io;
  support::process::ManualTimers timers;
  TurnBaselines baselines;
  // Without this call both waits would return true at once.
  baselines.serve_after(0);
  std::optional<bool> first, second;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    first = co_await baselines.wait(1, kBaselineWaitLimit, timers);
  }, asio::detached);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    second = co_await baselines.wait(2, kBaselineWaitLimit, timers);
  }, asio::detached);
  io.poll();
  // Empty means the wait is still pending, unlike false, which means it ran out of time.
  EXPECT_FALSE(first);
  baselines.finish(2);  // another request's baseline ends nothing but its own wait
  io.poll();
  EXPECT_FALSE(first);
  EXPECT_EQ(second, true);
  // One second short of the limit, so the first wait must still be pending.
  timers.advance(kBaselineWaitLimit - std::chrono::seconds(1));
  io.poll();
  EXPECT_FALSE(first);
  timers.advance(std::chrono::seconds(1));
  io.poll();
  EXPECT_EQ(first, false);
}

}  // namespace
}  // namespace kavri::server::checkpoint
