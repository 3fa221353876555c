// When a terminal's output reader looks whether a program the shell started runs in the foreground: a
// moment after input or output (a command starts or ends then), once more a second later (a program that
// starts without a word), and every second while one runs (it may end without one). Nothing is looked at
// while the terminal is quiet and idle.
#pragma once

#include <chrono>
#include <optional>

namespace kavri::server::terminal {

class SubprocessWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSettle{100};
  static constexpr std::chrono::milliseconds kFollowUp{1000};
  static constexpr std::chrono::milliseconds kWhileBusy{1000};

  // Input went in or output came out at `now`.
  void activity(Clock::time_point now);
  // How long the reader may wait for the terminal before the next look; none while no look is due.
  std::optional<std::chrono::milliseconds> wait(Clock::time_point now) const;
  bool due(Clock::time_point now) const { return next_ && *next_ <= now; }
  // Records a look's answer; true when it differs from the one before (before the first look: false).
  bool looked(Clock::time_point now, bool busy);

 private:
  std::optional<Clock::time_point> next_;
  std::optional<Clock::time_point> follow_up_;
  bool busy_ = false;
};

}  // namespace kavri::server::terminal
