// Small list operations the thread-content folds share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace kavri::core::list_ops {

// Keeps the newest `limit` entries of a list ordered oldest first.
template <class T>
void keep_last(std::vector<T>& list, std::size_t limit) {
  if (list.size() > limit) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
}

// Appending to a sorted list and sorting it stably is inserting after every entry that does not sort after
// the new one; the lists are kept sorted by every change, so that is what happens here.
template <class T, class Less>
void insert_sorted(std::vector<T>& list, T&& item, Less less) {
  auto at = std::upper_bound(list.begin(), list.end(), item, less);
  list.insert(at, std::move(item));
}

// Id equality; ids of one list usually share a prefix and differ near the end, so the last byte is
// checked before the rest.
inline bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a.back() == b.back() && a == b));
}

}  // namespace kavri::core::list_ops
