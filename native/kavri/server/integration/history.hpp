// The window of a thread's history answer: the newest items of a replay, the thread's creation item kept in
// front of them, cut at the end to a byte budget without splitting the items of one event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "kavri/support/json.hpp"

namespace kavri::server::integration {

inline constexpr std::size_t kHistoryByteBudget = 12'582'912;

struct HistoryWindow {
  explicit HistoryWindow(std::uint64_t item_limit) : limit(item_limit < 1 ? 1 : item_limit) {}
  std::uint64_t limit;
  std::deque<support::Json> queue;            // oldest first
  std::optional<support::Json> created;       // the first thread.created item offered
  std::optional<std::uint64_t> dropped_cursor;  // cursor of the latest queued item dropped
};

struct HistoryResult {
  std::vector<support::Json> items;
  bool truncated = false;
};

// Offers one item in replay order: deltas never enter; the window holds at most `limit` items.
void history_window_push(HistoryWindow& window, support::Json item);
void history_window_pop_front(HistoryWindow& window);
// The creation item and the newest queued items whose compact JSON texts add up to at most `budget` bytes
// (the answer's own frame and the commas between its items are not counted).
HistoryResult history_window_finish(HistoryWindow window, std::size_t budget = kHistoryByteBudget);

}  // namespace kavri::server::integration
