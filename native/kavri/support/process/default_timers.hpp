// The timer source of code that is not handed one of its own, and a source whose time runs faster than the
// real one, so that tests can run a real sequence of waits (time limits, grace periods, polls) quickly while
// the limits keep their real values.
#pragma once

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::support::process {

// Time that runs `factor` times faster than steady_clock from the moment the source is made: a sleep lasts
// `factor` times less in real time while now() moves on by the whole duration.
class FastTimers final : public TimerSource {
 public:
  explicit FastTimers(unsigned factor);
  Instant now() const override;
  support::async::Awaitable<void> sleep_until(Instant deadline) const override;
  unsigned factor() const { return factor_; }

 private:
  Instant origin_;
  unsigned factor_;
};

// steady_timers() unless a ScopedTimers is alive.
const TimerSource& default_timers();

// Makes `timers` the default for its lifetime (tests); overrides nest and must end in reverse order.
class ScopedTimers {
 public:
  explicit ScopedTimers(const TimerSource& timers);
  ~ScopedTimers();
  ScopedTimers(const ScopedTimers&) = delete;
  ScopedTimers& operator=(const ScopedTimers&) = delete;

 private:
  const TimerSource* previous_;
};

}  // namespace kavri::support::process
