#include "kavri/server/terminal/subprocess_watch.hpp"

#include <algorithm>

namespace kavri::server::terminal {

void SubprocessWatch::activity(Clock::time_point now) {
  // A stream of output must not put the first look off: it comes a moment after the first of it.
  if (!settle_) settle_ = now + kSettle;
  last_activity_ = now;
  follow_ups_done_ = 0;
}

std::optional<SubprocessWatch::Clock::time_point> SubprocessWatch::next() const {
  std::optional<Clock::time_point> at = settle_;
  const auto consider = [&at](Clock::time_point t) { at = at ? std::min(*at, t) : t; };
  if (last_activity_ && follow_ups_done_ < kFollowUps.size()) consider(*last_activity_ + kFollowUps[follow_ups_done_]);
  if (while_busy_) consider(*while_busy_);
  return at;
}

std::optional<std::chrono::milliseconds> SubprocessWatch::wait(Clock::time_point now) const {
  const auto at = next();
  if (!at) return std::nullopt;
  if (*at <= now) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(*at - now);
}

bool SubprocessWatch::due(Clock::time_point now) const {
  const auto at = next();
  return at && *at <= now;
}

bool SubprocessWatch::looked(Clock::time_point now, bool busy) {
  const bool changed = busy != busy_;
  busy_ = busy;
  settle_.reset();
  while_busy_.reset();
  if (busy) while_busy_ = now + kWhileBusy;
  while (last_activity_ && follow_ups_done_ < kFollowUps.size() && *last_activity_ + kFollowUps[follow_ups_done_] <= now)
    ++follow_ups_done_;
  return changed;
}

}  // namespace kavri::server::terminal
