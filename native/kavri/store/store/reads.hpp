// Reads of the event log in pages, the log's counters, the cloud sync mark, the provider session
// cursor of each thread and the store's meta flags. Each is one SQL statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/store/store/event_store.hpp"

namespace kavri::store {

// Pages of events in ascending sequence order; a row that does not decode fails the whole page.
StoreResult<std::vector<contracts::OrchestrationEvent>> read_events_after(EventStore& store, std::int64_t after,
                                                                          std::int64_t limit);
StoreResult<std::vector<contracts::OrchestrationEvent>> read_thread_events_after(EventStore& store,
                                                                                 std::string_view thread_id,
                                                                                 std::int64_t after,
                                                                                 std::int64_t limit);
StoreResult<std::vector<contracts::OrchestrationEvent>> read_unsynced_events(EventStore& store, std::int64_t limit);
// The executed statement of read_events_after, standing before its first row.
StoreResult<sqlite::Statement> prepare_events_after(EventStore& store, std::int64_t after, std::int64_t limit);
// The page of read_events_after into `out` (cleared first, empty on failure), reusing its capacity.
StoreResult<void> read_events_after_into(EventStore& store, std::int64_t after, std::int64_t limit,
                                         std::vector<contracts::OrchestrationEvent>& out);

// The highest stored sequence, 0 for an empty log.
StoreResult<std::int64_t> read_head_sequence(EventStore& store);
StoreResult<std::int64_t> count_events(EventStore& store);
// Marks the not yet synced events up to `through` as synced at `synced_at`; returns the rows changed.
StoreResult<std::int64_t> mark_events_synced(EventStore& store, std::string_view synced_at, std::int64_t through);

// The saved agent session of a thread; one per thread.
struct ProviderSessionCursor {
  std::string thread_id;
  std::string provider_name;
  std::string provider_session_id;
  std::optional<std::string> resume_at;
  std::string updated_at;
  bool operator==(const ProviderSessionCursor&) const = default;
};

// `thread_id` of the result is the one asked for.
StoreResult<std::optional<ProviderSessionCursor>> read_provider_session(EventStore& store, std::string_view thread_id);
StoreResult<std::vector<ProviderSessionCursor>> list_provider_sessions(EventStore& store,
                                                                       std::string_view provider_name);
// Saves the cursor under its `thread_id`, replacing every value of an earlier one (resume-at included).
StoreResult<void> upsert_provider_session(EventStore& store, const ProviderSessionCursor& cursor);
StoreResult<std::optional<std::string>> find_provider_session_thread(EventStore& store, std::string_view provider_name,
                                                                     std::string_view provider_session_id);

StoreResult<std::optional<std::string>> read_meta(EventStore& store, std::string_view key);
StoreResult<void> write_meta(EventStore& store, std::string_view key, std::string_view value);

}  // namespace kavri::store
