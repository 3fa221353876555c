/*
 * Writes and deletes rows of the events and command_receipts tables through prepared SQLite
 * statements. The two writers use cached statements with a fixed text and bind their columns by
 * number through a small chaining helper that remembers the first failure. Deletion works in
 * chunks, events first and receipts second, since a receipt may go only when no event refers to
 * its command any more. Errors are returned as soon as they occur and earlier statements are not
 * undone here, so the caller's transaction decides what happens to partial work.
 */
#include "kavri/store/store/rows.hpp"

namespace kavri::store {

namespace {

// The numbered parameters follow the column list, so a change of columns has to be carried through
// to the bind calls in insert_encoded_event_row.
constexpr std::string_view kInsertEvent =
    "INSERT INTO events (sequence, event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at,\n"
    "    command_id, causation_event_id, correlation_id, actor_kind, payload_json, metadata_json)\n"
    "    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// The conflict branch sets every column except the key from the new row. A column added to the
// insert but not to this list would keep its old value on replacement.
constexpr std::string_view kUpsertReceipt =
    "INSERT INTO command_receipts (command_id, aggregate_kind, aggregate_id, accepted_at, result_sequence, status, "
    "error)\n"
    "    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "    ON CONFLICT (command_id) DO UPDATE SET aggregate_kind = excluded.aggregate_kind, aggregate_id = "
    "excluded.aggregate_id,\n"
    "    accepted_at = excluded.accepted_at, result_sequence = excluded.result_sequence, status = excluded.status, "
    "error = excluded.error";

// Turns an optional typed id into optional text; an absent id stays absent instead of becoming an
// empty string.
template <class Id>
std::optional<std::string> optional_text(const std::optional<Id>& id) {
  if (!id) return std::nullopt;
  return id->str();
}

// Binds every value in order, stopping at the first failure.
struct Binder {
  // Held by reference: the statement has to outlive the binder.
  sqlite::Statement& stmt;
  // Starts as success. After a failure the remaining calls in a chain do nothing, so one check at
  // the end reports the first error.
  sqlite::SqlResult<void> status{};
  template <class T>
  Binder& operator()(int index, const T& value) {
    if (status) status = stmt.bind(index, value);
    return *this;
  }
  Binder& null(int index) {
    if (status) status = stmt.bind_null(index);
    return *this;
  }
};

// Builds the list for an IN clause: 3 gives "?,?,?" and 0 gives an empty string. The comma goes
// before every item but the first, so none trails.
std::string placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += '?';
  }
  return out;
}

}  // namespace

StoreResult<std::int64_t> insert_encoded_event_row(sqlite::Database& db, const contracts::OrchestrationEvent& event,
                                                   const StoredEventBody& body,
                                                   std::optional<std::int64_t> sequence) {
  // Kept in a named local so that the text lives until the statement has run.
  std::string metadata_json = encode_event_metadata_json(event.metadata);
  auto stmt = db.prepare_cached(kInsertEvent);
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  Binder bind{*stmt};
  // With no sequence the key column is bound to NULL explicitly, which is what makes SQLite assign
  // a number.
  if (sequence)
    bind(1, *sequence);
  else
    bind.null(1);
  bind(2, event.event_id.view())(3, contracts::to_string(event.aggregate_kind))(4, event.aggregate_id)(
      5, static_cast<std::int64_t>(event.stream_version))(6, body.type)(7, event.occurred_at)(
      8, optional_text(event.command_id))(9, optional_text(event.causation_event_id))(
      10, optional_text(event.correlation_id))(11, contracts::to_string(event.actor_kind))(12, body.payload)(
      13, metadata_json);
  if (!bind.status) return std::unexpected(StoreError(bind.status.error()));
  if (auto r = stmt->run(); !r) return std::unexpected(StoreError(r.error()));
  // Read right after the insert on the same connection, before another insert can change it. It
  // covers both the given and the assigned sequence.
  return db.last_insert_rowid();
}

StoreResult<void> upsert_command_receipt(sqlite::Database& db, const CommandReceipt& receipt) {
  auto stmt = db.prepare_cached(kUpsertReceipt);
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  Binder bind{*stmt};
  bind(1, receipt.command_id.view())(2, contracts::to_string(receipt.aggregate_kind))(3, receipt.aggregate_id)(
      4, receipt.accepted_at)(5, receipt.result_sequence)(6, to_string(receipt.status))(7, receipt.error);
  if (!bind.status) return std::unexpected(StoreError(bind.status.error()));
  if (auto r = stmt->run(); !r) return std::unexpected(StoreError(r.error()));
  return {};
}

StoreResult<std::int64_t> delete_events_and_receipts(sqlite::Database& db, const std::vector<std::int64_t>& sequences,
                                                     const std::vector<std::string>& command_ids) {
  std::int64_t deleted = 0;
  // Each pass takes at most kDeleteChunkSize values: 1200 sequences run as 500, 500 and 200. An
  // empty list runs no statement.
  for (std::size_t start = 0; start < sequences.size(); start += kDeleteChunkSize) {
    std::size_t n = std::min(kDeleteChunkSize, sequences.size() - start);
    // The text depends on the size of the chunk, so this statement is prepared afresh and not
    // taken from the cache.
    auto stmt = db.prepare("DELETE FROM events WHERE sequence IN (" + placeholders(n) + ")");
    if (!stmt) return std::unexpected(StoreError(stmt.error()));
    // SQLite numbers parameters from 1, while the chunk is indexed from 0.
    for (std::size_t i = 0; i < n; ++i)
      if (auto r = stmt->bind(static_cast<int>(i + 1), sequences[start + i]); !r)
        return std::unexpected(StoreError(r.error()));
    if (auto r = stmt->run(); !r) return std::unexpected(StoreError(r.error()));
    // The connection reports only the latest statement's changes, so they are added up after each
    // chunk. Sequences without a row add nothing.
    deleted += db.changes();
  }
  // This has to follow the event deletion: run earlier, the NOT EXISTS test would still find the
  // events about to go and keep their receipts. A command with one of its two events deleted keeps
  // its receipt.
  for (std::size_t start = 0; start < command_ids.size(); start += kDeleteChunkSize) {
    std::size_t n = std::min(kDeleteChunkSize, command_ids.size() - start);
    auto stmt = db.prepare("DELETE FROM command_receipts WHERE command_id IN (" + placeholders(n) +
                           ") AND NOT EXISTS (SELECT 1 FROM events e WHERE e.command_id = "
                           "command_receipts.command_id)");
    if (!stmt) return std::unexpected(StoreError(stmt.error()));
    for (std::size_t i = 0; i < n; ++i)
      if (auto r = stmt->bind(static_cast<int>(i + 1), command_ids[start + i]); !r)
        return std::unexpected(StoreError(r.error()));
    if (auto r = stmt->run(); !r) return std::unexpected(StoreError(r.error()));
  }
  // Counts events only; deleted receipts are not included.
  return deleted;
}

// Sequences without an entry are skipped, so the result can be shorter than the input: 1, 2, 3
// with entries 1 to "a" and 3 to "a" gives "a", "a".
std::vector<std::string> command_ids_for_sequences(const std::vector<std::int64_t>& sequences,
                                                   const std::map<std::int64_t, std::string>& command_id_by_sequence) {
  std::vector<std::string> ids;
  for (auto sequence : sequences)
    if (auto it = command_id_by_sequence.find(sequence); it != command_id_by_sequence.end()) ids.push_back(it->second);
  return ids;
}

// The index of the matching name is cast to the enum, so the name table has to stay in the order
// of the enumerators. Unknown text gives none.
std::optional<contracts::OrchestrationActorKind> parse_actor_kind(std::string_view text) {
  for (std::size_t i = 0; i < contracts::kOrchestrationActorKindNames.size(); ++i)
    if (contracts::kOrchestrationActorKindNames[i] == text) return static_cast<contracts::OrchestrationActorKind>(i);
  return std::nullopt;
}

}  // namespace kavri::store
