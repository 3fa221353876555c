// The thread work log: its order, the sub-agent rule of its trim, and appending to it. Appends go through
// the thread's `ActivityLogIndex`, so that a full log (the usual state of a long-lived thread) is neither
// searched by id nor scanned for sub-agent entries on every event; a list the index cannot describe (ids
// repeated, out of order, over the limit) takes the plain path, which scans.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/projection/apply.hpp"
#include "kavri/core/projection/list_ops.hpp"
#include "kavri/core/projection/thread_content.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::core {

using namespace contracts;
using list_ops::insert_sorted;
using list_ops::keep_last;
using list_ops::same_text;

namespace {

using Activity = OrchestrationThreadActivity;
using IndexEntries = decltype(ActivityLogIndex::entries);

constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

// Threads move when the model's list grows; a copy there would drop every work-log index.
static_assert(std::is_nothrow_move_constructible_v<ActivityLogIndex>);
static_assert(std::is_nothrow_move_constructible_v<OrchestrationThread>);

// Whether `needle` occurs in `text`, found through its byte `rare`: memchr runs far faster over long
// tool output than a general substring search.
bool contains(std::string_view text, std::string_view needle, char rare) {
  if (text.size() < needle.size()) return false;
  const std::size_t at = needle.find(rare);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin + at; p < end;) {
    p = static_cast<const char*>(std::memchr(p, rare, static_cast<std::size_t>(end - p)));
    if (p == nullptr) return false;
    const char* start = p - at;
    if (static_cast<std::size_t>(end - start) < needle.size()) return false;
    if (std::memcmp(start, needle.data(), needle.size()) == 0) return true;
    ++p;
  }
  return false;
}

// Whether the bytes `first` and `second` stand side by side in `text`. Tool output escapes a line break
// every few dozen bytes, so a search through the backslash would stop at each; the pair is compared 16
// places at a time instead.
bool contains_pair(std::string_view text, char first, char second) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(first);
  const __m128i b = _mm_set1_epi8(second);
  for (; n - i >= 17; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, a), _mm_cmpeq_epi8(next, b))) != 0) return true;
  }
#endif
  for (; i + 1 < n; ++i)
    if (p[i] == first && p[i + 1] == second) return true;
  return false;
}

// `activity_order_less(a, b)` for a `b` given by its keys.
bool sorts_before(const Activity& a, const std::optional<std::uint64_t>& sequence, const IsoDateTime& created_at,
                  std::string_view id) {
  if (a.sequence != sequence) {
    if (!a.sequence) return true;
    if (!sequence) return false;
    return *a.sequence < *sequence;
  }
  if (a.created_at != created_at) return a.created_at < created_at;
  return a.id.view() < id;
}

// The position of the entry with these keys in a sorted list, or kNowhere.
std::size_t locate(const std::vector<Activity>& list, const std::optional<std::uint64_t>& sequence,
                   const IsoDateTime& created_at, std::string_view id) {
  auto it = std::partition_point(list.begin(), list.end(),
                                 [&](const Activity& a) { return sorts_before(a, sequence, created_at, id); });
  if (it == list.end() || !same_text(it->id.view(), id)) return kNowhere;
  return static_cast<std::size_t>(it - list.begin());
}

void index_entry(ActivityLogIndex& index, const Activity& a, bool sub_agent) {
  index.entries.insert_or_assign(a.id.str(), ActivityIndexEntry{a.sequence, a.created_at, sub_agent});
  if (sub_agent) index.sub_agents.emplace(a.sequence, a.created_at, a.id.str());
}

void unindex_entry(ActivityLogIndex& index, IndexEntries::iterator entry) {
  if (entry->second.sub_agent)
    index.sub_agents.erase(ActivityLogIndex::SortKey{entry->second.sequence, entry->second.created_at, entry->first});
  index.entries.erase(entry);
}

// Brings the index in line with the list when it is not (a copied thread, a list edited by hand); false
// when the list has repeated ids or is out of order, which the index cannot describe.
bool index_current(OrchestrationThread& thread) {
  ActivityLogIndex& index = thread.activity_index;
  const std::vector<Activity>& list = thread.activities;
  if (index.entries.size() == list.size()) return true;
  index.clear();
  index.entries.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Activity& a = list[i];
    if ((i > 0 && !activity_order_less(list[i - 1], a)) || index.entries.contains(a.id.view())) {
      index.clear();
      return false;
    }
    index_entry(index, a, is_sub_agent_activity(a));
  }
  return true;
}

// Places `incoming` with the help of the index, moving it into the list; false, with nothing changed and
// `incoming` untouched, when the index cannot serve.
bool append_indexed(OrchestrationThread& thread, Activity& incoming) {
  std::vector<Activity>& list = thread.activities;
  ActivityLogIndex& index = thread.activity_index;
  if (list.size() > kMaxThreadActivities || !index_current(thread)) return false;
  const std::string_view id = incoming.id.view();
  const bool sub_agent = is_sub_agent_activity(incoming);

  if (auto same = index.entries.find(id); same != index.entries.end()) {
    // Replacing an entry: the old one leaves its place and the new one goes where it sorts among the
    // rest, so only the entries between the two places shift (none when the keys stay).
    const std::size_t was = locate(list, same->second.sequence, same->second.created_at, id);
    if (was == kNowhere) return false;
    unindex_entry(index, same);
    index_entry(index, incoming, sub_agent);
    const auto begin = list.begin();
    const auto old_place = begin + static_cast<std::ptrdiff_t>(was);
    if (auto earlier = std::upper_bound(begin, old_place, incoming, activity_order_less); earlier != old_place) {
      std::move_backward(earlier, old_place, old_place + 1);
      *earlier = std::move(incoming);
    } else {
      auto later = std::upper_bound(old_place + 1, list.end(), incoming, activity_order_less);
      std::move(old_place + 1, later, old_place);
      *(later - 1) = std::move(incoming);
    }
    return true;
  }
  if (list.size() < kMaxThreadActivities) {
    index_entry(index, incoming, sub_agent);
    insert_sorted(list, std::move(incoming), activity_order_less);
    return true;
  }

  // A full log gaining one entry loses exactly one: the first sub-agent entry in the new order, or else
  // the oldest. Shifting only the entries between the two places avoids moving the whole list twice.
  const std::size_t at =
      static_cast<std::size_t>(std::upper_bound(list.begin(), list.end(), incoming, activity_order_less) - list.begin());
  std::size_t first_sub_agent = kNowhere;
  if (!index.sub_agents.empty()) {
    const auto& [sequence, created_at, sub_id] = *index.sub_agents.begin();
    first_sub_agent = locate(list, sequence, created_at, sub_id);
    if (first_sub_agent == kNowhere) return false;
  }
  std::size_t victim = 0;  // index in the list as it would be after inserting at `at`
  if (first_sub_agent != kNowhere && first_sub_agent < at) victim = first_sub_agent;
  else if (sub_agent) victim = at;
  else if (first_sub_agent != kNowhere) victim = first_sub_agent + 1;
  if (victim == at) return true;  // the new entry itself goes: the list stays as it was

  auto gone = index.entries.find(list[victim < at ? victim : victim - 1].id.view());
  if (gone == index.entries.end()) return false;
  unindex_entry(index, gone);
  index_entry(index, incoming, sub_agent);
  const auto begin = list.begin();
  if (victim < at) {
    std::move(begin + static_cast<std::ptrdiff_t>(victim + 1), begin + static_cast<std::ptrdiff_t>(at),
              begin + static_cast<std::ptrdiff_t>(victim));
    list[at - 1] = std::move(incoming);
  } else {
    std::move_backward(begin + static_cast<std::ptrdiff_t>(at), begin + static_cast<std::ptrdiff_t>(victim - 1),
                       begin + static_cast<std::ptrdiff_t>(victim));
    list[at] = std::move(incoming);
  }
  return true;
}

// Without the index: every entry with the id goes, the new one is placed, and the list is trimmed.
void append_unindexed(std::vector<Activity>& activities, Activity&& incoming) {
  const std::string_view id = incoming.id.view();
  std::erase_if(activities, [&](const Activity& a) { return same_text(a.id.view(), id); });
  insert_sorted(activities, std::move(incoming), activity_order_less);
  trim_thread_activities(activities);
}

}  // namespace

bool activity_order_less(const Activity& a, const Activity& b) {
  if (a.sequence != b.sequence) {
    if (!a.sequence) return true;
    if (!b.sequence) return false;
    return *a.sequence < *b.sequence;
  }
  if (a.created_at != b.created_at) return a.created_at < b.created_at;
  return a.id < b.id;
}

bool is_sub_agent_activity(const Activity& activity) {
  const JsonValue::Impl* impl = activity.payload.impl();
  if (impl == nullptr) return false;  // JSON null, without a call
  // Asked of every appended activity, and tool output is most of the log: a text in which the key cannot
  // be written (neither its letters nor a \u escape) is not read at all.
  if (!impl->raw.empty() && impl->tree.load(std::memory_order_acquire) == nullptr) {
    if (!contains(impl->raw, "agentId", 'I') && !contains_pair(impl->raw, '\\', 'u')) return false;
  }
  // Otherwise read from the payload's text, without building its tree.
  auto agent = top_level_string_member(activity.payload, "agentId");
  return agent && !support::is_blank(*agent);
}

void trim_thread_activities(std::vector<Activity>& activities) {
  if (activities.size() <= kMaxThreadActivities) return;
  std::size_t sub_agent_budget = activities.size() - kMaxThreadActivities;
  std::erase_if(activities, [&](const Activity& a) {
    if (sub_agent_budget == 0 || !is_sub_agent_activity(a)) return false;
    --sub_agent_budget;
    return true;
  });
  keep_last(activities, kMaxThreadActivities);
}

void apply_activity_appended(OrchestrationThread& thread, Activity&& activity, const IsoDateTime& occurred_at) {
  if (!append_indexed(thread, activity)) {
    thread.activity_index.clear();  // rebuilt from the list on the next append
    append_unindexed(thread.activities, std::move(activity));
  }
  thread.updated_at = occurred_at;
}

void apply_activity_appended(OrchestrationThread& thread, const ThreadActivityAppended& p,
                             const IsoDateTime& occurred_at) {
  apply_activity_appended(thread, Activity(p.activity), occurred_at);
}

}  // namespace kavri::core
