// Small list operations the thread-content folds share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // Most entries arrive in order: one that does not sort before the last goes at the end.
  if (list.empty() || !less(item, list.back())) {
    list.push_back(std::move(item));
    return;
  }
  auto at = std::upper_bound(list.begin(), list.end(), item, less);
  list.insert(at, std::move(item));
}

// Id equality; ids of one list usually share a prefix and differ near the end, so the comparison runs
// from the end, eight bytes at a time: a replay compares a new message's id with each of its thread's.
inline bool same_text(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n == 0) return true;
  if (a[n - 1] != b[n - 1]) return false;
  for (; n >= 8; n -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + n - 8, 8);
    std::memcpy(&y, b.data() + n - 8, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n)
    if (a[n - 1] != b[n - 1]) return false;
  return true;
}

}  // namespace kavri::core::list_ops
