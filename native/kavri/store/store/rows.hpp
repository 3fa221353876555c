// Row-level writers and readers of the event store that the store's transactions and the command
// dispatch share. None of them opens or ends a transaction: they run inside the caller's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/store/payload/event_payload.hpp"
#include "kavri/store/sqlite/database.hpp"
#include "kavri/store/store/error.hpp"

namespace kavri::store {

// The column list of every read of events; decoding addresses the columns by position.
inline constexpr std::string_view EVENT_COLUMNS =
    "sequence, event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at, command_id, "
    "causation_event_id, correlation_id, actor_kind, payload_json, metadata_json";

enum class OrchestrationCommandReceiptStatus { Accepted, Rejected };
inline constexpr std::string_view to_string(OrchestrationCommandReceiptStatus s) {
  return s == OrchestrationCommandReceiptStatus::Accepted ? "accepted" : "rejected";
}

// The stored outcome of one command id; at most one per id, a later write replaces every column.
struct CommandReceipt {
  contracts::CommandId command_id;
  contracts::OrchestrationAggregateKind aggregate_kind = contracts::OrchestrationAggregateKind::Thread;
  std::string aggregate_id;
  std::string accepted_at;
  std::int64_t result_sequence = 0;
  OrchestrationCommandReceiptStatus status = OrchestrationCommandReceiptStatus::Accepted;
  std::optional<std::string> error;
  bool operator==(const CommandReceipt&) const = default;
};

// The compact stored text of metadata: the five known members present, in fixed order, then the
// further members in key order; "{}" when empty.
std::string encode_event_metadata_json(const contracts::EventMetadata& metadata);

// Writes one events row from an envelope whose body is already encoded; `sequence` none lets SQLite
// assign the next one. Returns the row's sequence.
StoreResult<std::int64_t> insert_encoded_event_row(sqlite::Database& db, const contracts::OrchestrationEvent& event,
                                                   const StoredEventBody& body, std::optional<std::int64_t> sequence);

// Encodes the body with the stored payload encoding, then writes the row as above.
StoreResult<std::int64_t> insert_event_row(sqlite::Database& db, const contracts::OrchestrationEvent& event,
                                           std::optional<std::int64_t> sequence);

StoreResult<void> upsert_command_receipt(sqlite::Database& db, const CommandReceipt& receipt);

// Deletes the events with the given sequences, then the receipts of the given command ids that no
// remaining event refers to, in statements of at most 500 values. Returns the events deleted.
StoreResult<std::int64_t> delete_events_and_receipts(sqlite::Database& db, const std::vector<std::int64_t>& sequences,
                                                     const std::vector<std::string>& command_ids);
inline constexpr std::size_t kDeleteChunkSize = 500;

// The command ids the map holds for the sequences, in list order (duplicates kept).
std::vector<std::string> command_ids_for_sequences(const std::vector<std::int64_t>& sequences,
                                                   const std::map<std::int64_t, std::string>& command_id_by_sequence);

// Exact, case-sensitive "client", "server", "provider".
std::optional<contracts::OrchestrationActorKind> parse_actor_kind(std::string_view text);

}  // namespace kavri::store
