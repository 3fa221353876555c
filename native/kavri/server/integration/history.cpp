/*
 * Keeps a bounded tail of replayed items and turns it into a history answer. Items are pushed one
 * by one, which enforces the item limit as they arrive, and finishing then applies the byte budget
 * from the newest item backwards. Both cuts remove items from the front and record the last
 * dropped cursor, which decides whether the answer is marked truncated and which leftovers of the
 * same event must go.
 */
#include "kavri/server/integration/history.hpp"

#include <utility>

namespace kavri::server::integration {

using support::Json;

namespace {

std::optional<std::uint64_t> item_cursor(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  auto found = item.find("cursor");
  if (found == item.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

bool has_type(const Json& item, std::string_view type) {
  if (!item.is_object()) return false;
  auto found = item.find("type");
  return found != item.end() && found->is_string() && found->get_ref<const std::string&>() == type;
}

std::size_t compact_size(const Json& item) {
  try {
    return item.dump().size();
  } catch (...) {
    return 0;  // a value that cannot be written takes no room in the answer either
  }
}

}  // namespace

void history_window_push(HistoryWindow& window, Json item) {
  if (has_type(item, "message.delta")) return;
  // Only the first creation item gets the slot; a later one is queued like any other.
  if (!window.created && has_type(item, "thread.created")) {
    window.created = std::move(item);
    return;
  }
  // The extra one reserves the creation item's place even if none has arrived: limit 3 queues two
  // items, and limit 1 queues none.
  window.queue.push_back(std::move(item));
  while (window.queue.size() + 1 > window.limit) history_window_pop_front(window);
}

void history_window_pop_front(HistoryWindow& window) {
  if (window.queue.empty()) return;
  // An item without a cursor leaves the earlier mark as it was.
  if (auto cursor = item_cursor(window.queue.front())) window.dropped_cursor = cursor;
  window.queue.pop_front();
}

HistoryResult history_window_finish(HistoryWindow window, std::size_t budget) {
  // The creation item is charged first and is never dropped, even when it alone exceeds the
  // budget.
  std::size_t total = window.created ? compact_size(*window.created) : 0;
  std::size_t fitting = 0;
  for (auto it = window.queue.rbegin(); it != window.queue.rend(); ++it) {
    total += compact_size(*it);
    // Stopping at the first item that does not fit keeps the answer a gapless run of the newest
    // items, even if an older, smaller one would fit.
    if (total > budget) break;
    ++fitting;
  }
  while (window.queue.size() > fitting) history_window_pop_front(window);
  // With cursors 7,7,7,8,8 and room for three, two 7s are dropped above and the third goes here.
  if (window.dropped_cursor) {
    // the rest of a partly dropped event goes too
    while (!window.queue.empty() && item_cursor(window.queue.front()) == window.dropped_cursor)
      window.queue.pop_front();
  }
  HistoryResult result;
  result.truncated = window.dropped_cursor.has_value();
  result.items.reserve(window.queue.size() + (window.created ? 1 : 0));
  if (window.created) result.items.push_back(std::move(*window.created));
  for (Json& item : window.queue) result.items.push_back(std::move(item));
  return result;
}

}  // namespace kavri::server::integration
