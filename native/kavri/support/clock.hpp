// The wall clock as an injectable source, so that code reading the time can be tested deterministically.
#pragma once

#include <atomic>
#include <cstdint>

namespace kavri::support {

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since 1970-01-01T00:00:00Z; negative before it.
  virtual std::int64_t now_unix_nanos() const = 0;
};

// clock_gettime(CLOCK_REALTIME).
class SystemClock final : public Clock {
 public:
  std::int64_t now_unix_nanos() const override;
};

// A clock that reads what it was set to; safe to share between threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t unix_nanos = 0) : nanos_(unix_nanos) {}
  std::int64_t now_unix_nanos() const override { return nanos_.load(std::memory_order_relaxed); }
  void set_unix_nanos(std::int64_t unix_nanos) { nanos_.store(unix_nanos, std::memory_order_relaxed); }
  void set_unix_millis(std::int64_t unix_millis) { set_unix_nanos(unix_millis * 1'000'000); }
  void advance_nanos(std::int64_t delta) { nanos_.fetch_add(delta, std::memory_order_relaxed); }
  void advance_millis(std::int64_t delta) { advance_nanos(delta * 1'000'000); }

 private:
  std::atomic<std::int64_t> nanos_;
};

// The process-wide clock: the system clock unless a ScopedClock is alive.
const Clock& default_clock();

// Makes `clock` the process-wide clock for its lifetime (tests); restores the previous one when destroyed.
// Overrides nest; they must end in reverse order of creation.
class ScopedClock {
 public:
  explicit ScopedClock(const Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

}  // namespace kavri::support
