// The monotonic clock of the output mappings (turn durations, throttling of progress rows) as an injectable
// source, so that tests can move it by hand.
#pragma once

#include <atomic>
#include <chrono>

namespace kavri::provider::mapping {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicInstant = MonotonicClock::time_point;

class MonotonicSource {
 public:
  virtual ~MonotonicSource() = default;
  virtual MonotonicInstant now() const = 0;
};

// Moves only when told to; safe to share between threads.
class ManualMonotonic final : public MonotonicSource {
 public:
  MonotonicInstant now() const override { return MonotonicInstant(MonotonicClock::duration(ticks_.load())); }
  void advance(MonotonicClock::duration d) { ticks_.fetch_add(d.count()); }

 private:
  std::atomic<MonotonicClock::rep> ticks_{0};
};

// steady_clock unless a ScopedMonotonic is alive.
MonotonicInstant monotonic_now();

// Makes `source` the mappings' monotonic clock for its lifetime (tests); overrides nest in reverse order.
class ScopedMonotonic {
 public:
  explicit ScopedMonotonic(const MonotonicSource& source);
  ~ScopedMonotonic();
  ScopedMonotonic(const ScopedMonotonic&) = delete;
  ScopedMonotonic& operator=(const ScopedMonotonic&) = delete;

 private:
  const MonotonicSource* previous_;
};

}  // namespace kavri::provider::mapping
