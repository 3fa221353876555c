/*
 * Checks that FastTimers shortens the real wait while its own clock moves on in full, and that
 * ScopedTimers replaces and restores the default source.
 */
#include "kavri/support/process/default_timers.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace kavri::support::process {
namespace {

using namespace std::chrono_literals;

TEST(FastTimers, ASleepTakesAFractionOfItsLengthWhileTheirTimeMovesOnByAllOfIt) {
  boost::asio::io_context io;
  const FastTimers fast(1000);
  const auto virtual_start = fast.now();
  const auto real_start = std::chrono::steady_clock::now();
  // At factor 1000 the 20 s sleep needs about 20 ms of real time, so the 5 s bound below leaves
  // room for a slow machine.
  auto done = boost::asio::co_spawn(io, fast.sleep_for(20s), boost::asio::use_future);
  io.run();
  done.get();
  EXPECT_GE(fast.now() - virtual_start, 20s);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, 5s);
}

TEST(FastTimers, TheDefaultIsSteadyUnlessReplacedAndReplacementsNest) {
  // Addresses are compared, since identity shows which source is in force.
  EXPECT_EQ(&default_timers(), &steady_timers());
  const FastTimers a(10), b(100);
  {
    ScopedTimers outer(a);
    EXPECT_EQ(&default_timers(), &a);
    {
      ScopedTimers inner(b);
      EXPECT_EQ(&default_timers(), &b);
    }
    EXPECT_EQ(&default_timers(), &a);
  }
  EXPECT_EQ(&default_timers(), &steady_timers());
}

}  // namespace
}  // namespace kavri::support::process
