#include "kavri/codex/timing.hpp"

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kavri::codex {
namespace {

std::atomic<unsigned> g_divisor{1};

}  // namespace

Duration scaled(Duration limit) { return limit / g_divisor.load(std::memory_order_relaxed); }

boost::asio::awaitable<void> sleep_for(Duration limit) {
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor, scaled(limit));
  co_await timer.async_wait(boost::asio::use_awaitable);
}

ScopedTimeScale::ScopedTimeScale(unsigned divisor) : previous_(g_divisor.exchange(divisor == 0 ? 1 : divisor)) {}
ScopedTimeScale::~ScopedTimeScale() { g_divisor.store(previous_); }

}  // namespace kavri::codex
