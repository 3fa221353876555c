// Shrinking a thread's part of the log: tool-call activity rows merged to one row per tool call,
// superseded activity rows and intermediate streamed message rows deleted, and the receipts of
// provider-issued commands that lost all their rows pruned.
//
// The start-up pass rewrites activity ids, so it must run before the log is replayed into the read
// model; otherwise the running server would hold the old ids until the next restart:
//
//   auto store = open_store(path);
//   run_store_maintenance(*store, maintenance_thread_ids(*store));
//   ... replay the log ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/store/store/event_store.hpp"

namespace kavri::store {

// Command ids of the internal commands that the provider event mapping issues start with this.
inline constexpr std::string_view kProviderCommandPrefix = "provider:";
inline constexpr std::string_view kToolRowsStabilizedKey = "tool_rows_stabilized";
inline constexpr std::string_view kOrphanProviderReceiptsPrunedKey = "orphan_provider_receipts_pruned";

// Rewrites the thread's tool-call rows to one row per tool call with the id "tool:{thread}:{call}".
// Returns the rows deleted; 0 without a transaction when there is nothing to do.
StoreResult<std::int64_t> merge_tool_activities(EventStore& store, std::string_view thread_id);

// Deletes activity rows superseded by a newer row of the same activity id and the intermediate
// streamed rows of completed messages. Returns the rows deleted; 0 without a transaction when none.
StoreResult<std::int64_t> compact_thread_events(EventStore& store, std::string_view thread_id);

// Once per store: deletes the receipts of provider-issued commands that no event row refers to.
StoreResult<std::int64_t> prune_orphan_provider_receipts(EventStore& store);

// The threads the start-up pass works on, read from the log itself so that the pass can run before
// the replay: every created thread, in creation order, unless its last recorded session is still
// "starting" or "running".
StoreResult<std::vector<std::string>> maintenance_thread_ids(EventStore& store);

struct MaintenanceReport {
  bool rewrite_ran = false;
  bool rewrite_failed = false;
  std::int64_t rewritten_rows = 0;
  std::int64_t compacted_rows = 0;  // including the rewrite's when it completed
  std::int64_t pruned_receipts = 0;
  std::int64_t failures = 0;
};

// The start-up pass over the given threads; failures are logged and the pass goes on.
MaintenanceReport run_store_maintenance(EventStore& store, const std::vector<std::string>& thread_ids);

}  // namespace kavri::store
