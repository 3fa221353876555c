// Monotonic time and sleeping as an injectable source, so that time limits (a child's exit wait, a control
// request's answer, a stall warning) can be tested without waiting them out.
#pragma once

#include <chrono>
#include <memory>

#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::support::process {

class TimerSource {
 public:
  using Clock = std::chrono::steady_clock;
  using Instant = Clock::time_point;
  virtual ~TimerSource() = default;
  virtual Instant now() const = 0;
  // Returns once now() has reached `deadline` (at once when it already has). A stopped task leaves the sleep
  // with operation_aborted.
  virtual support::async::Awaitable<void> sleep_until(Instant deadline) const = 0;
  support::async::Awaitable<void> sleep_for(Clock::duration d) const;
};

// steady_clock and Asio's steady timers.
const TimerSource& steady_timers();

// A clock that moves only when told to; sleepers wake when `advance` passes their deadline. For tests that
// run their coroutines on one single-threaded io_context.
class ManualTimers final : public TimerSource {
 public:
  ManualTimers();
  ~ManualTimers() override;
  Instant now() const override;
  support::async::Awaitable<void> sleep_until(Instant deadline) const override;
  void advance(Clock::duration d);
  // How many coroutines are sleeping now.
  std::size_t sleepers() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kavri::support::process
