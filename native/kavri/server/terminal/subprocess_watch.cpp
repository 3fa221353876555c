#include "kavri/server/terminal/subprocess_watch.hpp"

#include <algorithm>

namespace kavri::server::terminal {

void SubprocessWatch::activity(Clock::time_point now) {
  const Clock::time_point settle = now + kSettle;
  next_ = next_ ? std::min(*next_, settle) : settle;
  follow_up_ = now + kFollowUp;
}

std::optional<std::chrono::milliseconds> SubprocessWatch::wait(Clock::time_point now) const {
  if (!next_) return std::nullopt;
  if (*next_ <= now) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(*next_ - now);
}

bool SubprocessWatch::looked(Clock::time_point now, bool busy) {
  const bool changed = busy != busy_;
  busy_ = busy;
  next_.reset();
  if (busy) next_ = now + kWhileBusy;
  if (follow_up_ && *follow_up_ > now) {
    next_ = next_ ? std::min(*next_, *follow_up_) : *follow_up_;
    if (next_ == follow_up_) follow_up_.reset();
  } else {
    follow_up_.reset();
  }
  return changed;
}

}  // namespace kavri::server::terminal
