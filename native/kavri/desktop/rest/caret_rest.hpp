// The text caret's blink comes to rest once nobody has typed or clicked for a while, as the toolkit's own text
// fields do (its cursor-blink timeout). Each blink of the interface's caret is a new frame of the whole window: drawn
// without a graphics device, the blinking caret of a focused composer alone kept a fifth of a core busy in an
// untouched window. This decides when the caret blinks; the program applies it to the toolkit's settings, which the
// web processes follow.
#pragma once

#include <chrono>
#include <optional>

namespace kavri::desktop {

class CaretRest {
 public:
  using Clock = std::chrono::steady_clock;

  // `blinks`: whether the person's settings let the caret blink at all (if not, it never does); `timeout`: how long it
  // goes on blinking after the last input.
  CaretRest(bool blinks, std::chrono::milliseconds timeout, Clock::time_point now);

  // What to do after an event: set the caret's blinking to `blink` where it changes, and look again (check()) in
  // `check_in` where given.
  struct Step {
    std::optional<bool> blink;
    std::optional<std::chrono::milliseconds> check_in;
    bool operator==(const Step&) const = default;
  };

  // The first step, at the start: the caret blinks, and rests after the timeout.
  Step start();
  // A key or button was pressed, or a window gained focus.
  Step input(Clock::time_point now);
  // The look asked for by an earlier step.
  Step check(Clock::time_point now);

  bool blinking() const { return blinking_; }

 private:
  bool blinks_;
  std::chrono::milliseconds timeout_;
  Clock::time_point last_input_;
  bool blinking_;
  bool check_pending_ = false;
};

}  // namespace kavri::desktop
