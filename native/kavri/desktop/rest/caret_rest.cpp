#include "kavri/desktop/rest/caret_rest.hpp"

#include <algorithm>

namespace kavri::desktop {

CaretRest::CaretRest(bool blinks, std::chrono::milliseconds timeout, Clock::time_point now)
    : blinks_(blinks), timeout_(std::max(timeout, std::chrono::milliseconds(0))), last_input_(now), blinking_(blinks) {}

CaretRest::Step CaretRest::start() {
  if (!blinks_) return {};
  check_pending_ = true;
  return {.blink = std::nullopt, .check_in = timeout_};
}

CaretRest::Step CaretRest::input(Clock::time_point now) {
  last_input_ = now;
  if (!blinks_) return {};
  Step step;
  if (!blinking_) {
    blinking_ = true;
    step.blink = true;
  }
  // One look pending at a time: a burst of keys moves the time it compares with, not the number of timers.
  if (!check_pending_) {
    check_pending_ = true;
    step.check_in = timeout_;
  }
  return step;
}

CaretRest::Step CaretRest::check(Clock::time_point now) {
  check_pending_ = false;
  if (!blinks_ || !blinking_) return {};
  const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_input_);
  if (quiet >= timeout_) {
    blinking_ = false;
    return {.blink = false, .check_in = std::nullopt};
  }
  check_pending_ = true;
  return {.blink = std::nullopt, .check_in = timeout_ - quiet};
}

}  // namespace kavri::desktop
