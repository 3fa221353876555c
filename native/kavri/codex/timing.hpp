// The drivers' time limits as actual waits. Every limit (request time limits, grace periods, polls) goes
// through `scaled`, so a test can run the real sequence of waits many times faster while the texts keep
// naming the real limits (ScopedTimeScale).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>

namespace kavri::codex {

using Duration = std::chrono::steady_clock::duration;

// The wait that stands for `limit` under the current scale (the limit itself outside tests).
Duration scaled(Duration limit);

// Waits `limit` (scaled) on the caller's executor; a stopped task leaves the wait with operation_aborted.
boost::asio::awaitable<void> sleep_for(Duration limit);

// For tests: while alive, every wait lasts `divisor` times less. Overrides nest and end in reverse order.
class ScopedTimeScale {
 public:
  explicit ScopedTimeScale(unsigned divisor);
  ~ScopedTimeScale();
  ScopedTimeScale(const ScopedTimeScale&) = delete;
  ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

 private:
  unsigned previous_;
};

}  // namespace kavri::codex
