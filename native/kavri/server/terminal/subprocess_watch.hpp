// When a terminal's output reader looks whether a program the shell started runs in the foreground: a
// moment after input or output (a command starts or ends then), and again one and three seconds after the
// last of it (a program that starts without a word, on a busy machine), and every second while one runs
// (it may end without a word). Nothing is looked at while the terminal is quiet and idle.
#pragma once

#include <array>
#include <chrono>
#include <optional>

namespace kavri::server::terminal {

class SubprocessWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSettle{100};
  static constexpr std::array<std::chrono::milliseconds, 2> kFollowUps{std::chrono::milliseconds(1000),
                                                                       std::chrono::milliseconds(3000)};
  static constexpr std::chrono::milliseconds kWhileBusy{1000};

  // Input went in or output came out at `now`.
  void activity(Clock::time_point now);
  // How long the reader may wait for the terminal before the next look; none while no look is due.
  std::optional<std::chrono::milliseconds> wait(Clock::time_point now) const;
  bool due(Clock::time_point now) const;
  // Records a look's answer; true when it differs from the one before (before the first look: false).
  bool looked(Clock::time_point now, bool busy);

 private:
  std::optional<Clock::time_point> next() const;

  std::optional<Clock::time_point> settle_;      // the look a moment after the first activity since a look
  std::optional<Clock::time_point> last_activity_;
  std::size_t follow_ups_done_ = 0;
  std::optional<Clock::time_point> while_busy_;
  bool busy_ = false;
};

}  // namespace kavri::server::terminal
