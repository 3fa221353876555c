/*
 * Gathers items into one batch: hold() notes what cannot wait, deadline() turns that and the last
 * send into a moment, due() compares the time with it, and take() empties the batch and restarts
 * the interval.
 */
#include "kavri/server/terminal/output_pacing.hpp"

#include <utility>

namespace kavri::server::terminal {

void OutputPacing::hold(streams::EncodedItem item, bool output) {
  // An item without text adds no bytes but still counts towards max_items.
  held_bytes_ += item.text ? item.text->size() : 0;
  held_.push_back(std::move(item));
  if (!output || held_.size() >= limits_.max_items || held_bytes_ >= limits_.max_bytes) urgent_ = true;
}

std::optional<OutputPacing::Clock::time_point> OutputPacing::deadline() const {
  if (held_.empty()) return std::nullopt;
  // The earliest moment the clock can express, so due() holds for whatever time it is given.
  if (urgent_ || !last_sent_) return Clock::time_point::min();
  return *last_sent_ + limits_.interval;
}

bool OutputPacing::due(Clock::time_point now) const {
  const std::optional<Clock::time_point> until = deadline();
  return until && now >= *until;
}

std::vector<streams::EncodedItem> OutputPacing::take(Clock::time_point now) {
  std::vector<streams::EncodedItem> taken = std::exchange(held_, {});
  held_bytes_ = 0;
  urgent_ = false;
  last_sent_ = now;
  return taken;
}

}  // namespace kavri::server::terminal
