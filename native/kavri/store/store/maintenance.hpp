// Shrinking a thread's part of the log: tool-call activity rows merged to one row per tool call,
// superseded activity rows and intermediate streamed message rows deleted, and the receipts of
// provider-issued commands that lost all their rows pruned.
//
// The server runs the start-up pass once it listens, under the engine lock, after the replay. The tool-row
// rewrite (once in a store's life) gives surviving rows new activity ids, so a read model replayed before it
// is folded again afterwards (server/runtime/runtime.hpp, run_start_maintenance):
//
//   run_store_maintenance(store, maintenance_scope(store).value());
//
// Each pass records in the meta table the newest sequence it saw and the threads it left alone, so the
// next start visits only the threads with newer rows and those: a later start does no work in
// proportion to the whole log, and leaves the rows a full pass would.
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
// {"sequence": the newest row the last pass saw, "revisit": [the creation rows of the threads it skipped
// as running or failed on]}
inline constexpr std::string_view kMaintenanceMarkKey = "maintenance_mark";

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

// The threads a start-up pass works on. A thread is named in the mark by the sequence of its first
// "thread.created" row, which no maintenance deletes: a number, where an id might not survive as JSON text.
struct MaintenanceScope {
  std::vector<std::string> thread_ids;  // in creation order
  std::vector<std::int64_t> created;    // the first "thread.created" row of each of them
  std::vector<std::int64_t> revisit;    // the same of the threads left alone now: starting or running
  std::int64_t through_sequence = 0;    // the newest row when the scope was chosen
  bool incremental = false;             // only threads with rows after the last pass's mark, or left to revisit
};

// Every thread that `maintenance_thread_ids` gives on a first start, while the tool-row rewrite is still to
// run, or when the mark is missing or unusable; otherwise only those of them with rows newer than the
// mark or named by it to revisit.
StoreResult<MaintenanceScope> maintenance_scope(EventStore& store);

struct MaintenanceReport {
  bool rewrite_ran = false;
  bool rewrite_failed = false;
  std::int64_t rewritten_rows = 0;
  std::int64_t compacted_rows = 0;  // including the rewrite's when it completed
  std::int64_t pruned_receipts = 0;
  std::int64_t failures = 0;
  std::vector<std::string> failed_threads;  // a thread whose rewrite or compaction failed
};

// The start-up pass over the given threads; failures are logged and the pass goes on.
// Records no mark: the next scoped pass is a full one unless a mark was recorded before.
MaintenanceReport run_store_maintenance(EventStore& store, const std::vector<std::string>& thread_ids);
// The pass over a scope, then the mark for the next start (after its work has committed, so a pass cut
// short is repeated).
MaintenanceReport run_store_maintenance(EventStore& store, const MaintenanceScope& scope);

}  // namespace kavri::store
