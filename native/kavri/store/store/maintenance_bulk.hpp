// The start-up maintenance pass done set-based: one read of the activity and message rows of all the
// pass's threads, then one transaction that deletes and rewrites the rows in bulk. Its result is what
// `merge_tool_activities` followed by `compact_thread_events`, thread by thread, leaves behind; the
// per-thread operations stay the reference (and run after every settled turn).
//
// A log holding a row those operations would refuse to read (a value of an unexpected JSON type, an
// escaped id, malformed JSON, invalid UTF-8) is left untouched here, and the caller runs them thread by
// thread, so such a thread fails alone and is logged as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavri/store/store/event_store.hpp"

namespace kavri::store {

struct BulkMaintenanceCounts {
  std::int64_t rewritten_rows = 0;  // rows the tool-row rewrite deleted
  std::int64_t compacted_rows = 0;  // rows the compaction deleted after it
  bool fresh_file = false;          // the store was rebuilt into a new, compact file
  // Set when the rebuild also did the one-time pruning of orphaned provider receipts (and recorded it):
  // the receipts it took besides those of the deleted rows.
  std::optional<std::int64_t> pruned_receipts;
};

// How the pass reads the rows: in one walk of the whole table (every thread, or most of them), or
// through the index of each thread's own rows (a few threads of a large log).
enum class BulkScan { WholeLog, ByThread };

// None when the per-thread operations must run instead; nothing has been written then. A pass over the
// whole log that deletes most of it builds the kept rows into a fresh file beside the store and renames
// it over the store: `store` is then a new connection to the new file.
std::optional<BulkMaintenanceCounts> run_bulk_maintenance(EventStore& store, const std::vector<std::string>& thread_ids,
                                                          bool rewrite_tool_rows, BulkScan scan = BulkScan::WholeLog);

// Removes a fresh file a pass cut short left beside the store.
void remove_rebuild_leftover(EventStore& store);

}  // namespace kavri::store
