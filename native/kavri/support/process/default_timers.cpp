/*
 * Scales steady_clock for FastTimers and keeps one process-wide pointer to the default source. A
 * null pointer stands for steady_timers(); ScopedTimers swaps its own source in and puts the
 * earlier pointer back when it ends.
 */
#include "kavri/support/process/default_timers.hpp"

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kavri::support::process {

namespace asio = boost::asio;

// Zero becomes 1, since sleep_until divides by the factor.
FastTimers::FastTimers(unsigned factor) : origin_(Clock::now()), factor_(factor == 0 ? 1 : factor) {}

TimerSource::Instant FastTimers::now() const { return origin_ + (Clock::now() - origin_) * factor_; }

asio::awaitable<void> FastTimers::sleep_until(Instant deadline) const {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    const Instant at = now();
    if (at >= deadline) co_return;
    // Rounded up, so that one wait almost always suffices.
    const Clock::duration left = (deadline - at + Clock::duration(factor_ - 1)) / factor_;
    // With factor 4 and 10 ticks left this waits (10 + 3) / 4 = 3 real ticks, which are 12 scaled
    // ones; the loop then checks the clock again.
    asio::steady_timer timer(executor, left);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

namespace {
std::atomic<const TimerSource*> g_default_timers{nullptr};
}  // namespace

const TimerSource& default_timers() {
  const TimerSource* timers = g_default_timers.load(std::memory_order_acquire);
  return timers ? *timers : steady_timers();
}

// Only the address is kept, so the source must outlive this object.
ScopedTimers::ScopedTimers(const TimerSource& timers)
    : previous_(g_default_timers.exchange(&timers, std::memory_order_acq_rel)) {}
ScopedTimers::~ScopedTimers() { g_default_timers.store(previous_, std::memory_order_release); }

}  // namespace kavri::support::process
