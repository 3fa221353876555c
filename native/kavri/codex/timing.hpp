// The Codex driver's names for waiting on the default timer source (support/process/default_timers.hpp),
// which tests replace to run the real sequence of waits quickly while the texts keep the real limits.
#pragma once

#include <chrono>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::codex {

using Duration = support::process::TimerSource::Clock::duration;

// Waits `limit` on the default timers; a stopped task leaves the wait with operation_aborted.
support::async::Awaitable<void> sleep_for(Duration limit);

// How long a wait of `limit` lasts in real time under the current ScopedTimeScale (the limit itself outside
// one).
Duration scaled(Duration limit);

// For tests: while alive, the default timers run `divisor` times faster. Overrides nest and end in reverse
// order.
class ScopedTimeScale {
 public:
  explicit ScopedTimeScale(unsigned divisor);
  ~ScopedTimeScale();
  ScopedTimeScale(const ScopedTimeScale&) = delete;
  ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

 private:
  support::process::FastTimers timers_;
  support::process::ScopedTimers scope_;
  unsigned previous_;
};

}  // namespace kavri::codex
