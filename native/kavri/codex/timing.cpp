/*
 * Passes waits to the current default timers and keeps the divisor in force in one process-wide
 * atomic, which a ScopedTimeScale swaps in and, when it ends, puts back.
 */
#include "kavri/codex/timing.hpp"

#include <atomic>
#include <boost/asio/awaitable.hpp>

namespace kavri::codex {
namespace {

std::atomic<unsigned> g_divisor{1};

}  // namespace

boost::asio::awaitable<void> sleep_for(Duration limit) {
  return support::process::default_timers().sleep_for(limit);
}

Duration scaled(Duration limit) { return limit / g_divisor.load(std::memory_order_relaxed); }

ScopedTimeScale::ScopedTimeScale(unsigned divisor)
    : timers_(divisor), scope_(timers_), previous_(g_divisor.exchange(timers_.factor())) {}
ScopedTimeScale::~ScopedTimeScale() { g_divisor.store(previous_); }

}  // namespace kavri::codex
