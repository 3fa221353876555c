/*
 * Appends and imports events inside one immediate transaction each, and reads back the receipt of
 * a command. Stream versions are computed from the rows already in the events table; because the
 * transaction holds the write lock from its start, no other connection can take the same version
 * between the query and the insert. Every step returns early on failure, and that early return
 * from the lambda is what makes the transaction helper roll back.
 */
#include "kavri/store/store/append.hpp"

namespace kavri::store {

namespace {

// For an aggregate without events MAX is NULL, NULL + 1 stays NULL, and COALESCE gives 0, so
// versions start at 0. With a highest version of 2 it gives 3; gaps below the maximum are not
// filled.
constexpr std::string_view kNextStreamVersion =
    "SELECT COALESCE(MAX(stream_version) + 1, 0) FROM events WHERE aggregate_kind = ?1 AND aggregate_id = ?2";

// Expects a bound statement that has not been stepped. The queries passed here are aggregates
// without GROUP BY, which yield exactly one row even over an empty table, so "no rows" is an error
// and not an empty answer.
StoreResult<std::int64_t> first_int(sqlite::Statement& stmt) {
  auto row = stmt.step();
  if (!row) return std::unexpected(StoreError(row.error()));
  if (!*row) return std::unexpected(StoreError::sqlite("query returned no rows"));
  auto value = stmt.column_int64(0);
  if (!value) return std::unexpected(StoreError(value.error()));
  return *value;
}

// Must run in the same transaction as the insert that uses its result, or the version could be
// taken in between. `cached` only decides where the statement comes from; the result is the same.
StoreResult<std::int64_t> next_stream_version(sqlite::Database& db, const contracts::OrchestrationEvent& event,
                                              bool cached) {
  auto stmt = cached ? db.prepare_cached(kNextStreamVersion) : db.prepare(kNextStreamVersion);
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  if (auto r = stmt->bind(1, contracts::to_string(event.aggregate_kind)); !r) return std::unexpected(StoreError(r.error()));
  if (auto r = stmt->bind(2, event.aggregate_id); !r) return std::unexpected(StoreError(r.error()));
  return first_int(*stmt);
}

}  // namespace

StoreResult<std::vector<contracts::OrchestrationEvent>> append_events(
    EventStore& store, std::vector<core::PendingEvent> pending,
    const std::optional<contracts::CommandId>& receipt_command_id) {
  auto& db = store.db();
  std::vector<contracts::OrchestrationEvent> events;
  events.reserve(pending.size());
  return sqlite::with_immediate_transaction(
      db, [&]() -> StoreResult<std::vector<contracts::OrchestrationEvent>> {
        for (auto& p : pending) {
          // Both zeros are placeholders: the version is filled in before the insert, the sequence
          // only after it, when SQLite has assigned one.
          auto event = core::stored_event_from_pending(std::move(p), 0, 0);
          // Asked again for each event, so it sees the rows this loop has just inserted: two
          // events of a new aggregate get versions 0 and 1.
          auto version = next_stream_version(db, event, true);
          if (!version) return std::unexpected(version.error());
          event.stream_version = static_cast<std::uint64_t>(*version);
          auto sequence = insert_event_row(db, event, std::nullopt);
          if (!sequence) return std::unexpected(sequence.error());
          event.sequence = static_cast<std::uint64_t>(*sequence);
          events.push_back(std::move(event));
        }
        // An empty batch has no last event to take the receipt from, so it writes none even when a
        // command id is given.
        if (!events.empty() && receipt_command_id) {
          const auto& last = events.back();
          CommandReceipt receipt{*receipt_command_id,
                                 last.aggregate_kind,
                                 last.aggregate_id,
                                 last.occurred_at,
                                 static_cast<std::int64_t>(last.sequence),
                                 OrchestrationCommandReceiptStatus::Accepted,
                                 std::nullopt};
          if (auto r = upsert_command_receipt(db, receipt); !r) return std::unexpected(r.error());
        }
        // `events` lives outside the lambda and is captured by reference, so without the move it
        // would be copied. If the COMMIT then fails, the helper drops this result and returns the
        // error.
        return std::move(events);
      });
}

StoreResult<std::optional<CommandReceipt>> read_command_receipt(EventStore& store, const contracts::CommandId& id) {
  auto stmt = store.db().prepare(
      "SELECT command_id, aggregate_kind, aggregate_id, accepted_at, result_sequence, status, error FROM "
      "command_receipts WHERE command_id = ?1");
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  if (auto r = stmt->bind(1, id.view()); !r) return std::unexpected(StoreError(r.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(StoreError(row.error()));
  if (!*row) return std::optional<CommandReceipt>{};
  auto command_id = stmt->column_string(0);
  // `kind` and `status` are views into SQLite's memory, valid only until the statement is stepped
  // or reset; they are compared below while it still stands on this row.
  auto kind = stmt->column_text(1);
  auto aggregate_id = stmt->column_string(2);
  auto accepted_at = stmt->column_string(3);
  auto result_sequence = stmt->column_int64(4);
  auto status = stmt->column_text(5);
  auto error = stmt->column_optional_string(6);
  // Reports the first failing column in select order: if both kind and error are unreadable, the
  // failure of kind is returned. No value is dereferenced before this loop has passed.
  for (const sqlite::SqliteError* e :
       {command_id ? nullptr : &command_id.error(), kind ? nullptr : &kind.error(),
        aggregate_id ? nullptr : &aggregate_id.error(), accepted_at ? nullptr : &accepted_at.error(),
        result_sequence ? nullptr : &result_sequence.error(), status ? nullptr : &status.error(),
        error ? nullptr : &error.error()})
    if (e) return std::unexpected(StoreError(*e));
  return CommandReceipt{
      contracts::CommandId::trusted(std::move(*command_id)),
      *kind == "project" ? contracts::OrchestrationAggregateKind::Project : contracts::OrchestrationAggregateKind::Thread,
      std::move(*aggregate_id),
      std::move(*accepted_at),
      *result_sequence,
      *status == "accepted" ? OrchestrationCommandReceiptStatus::Accepted : OrchestrationCommandReceiptStatus::Rejected,
      std::move(*error)};
}

StoreResult<std::int64_t> import_events(EventStore& store, const std::vector<contracts::OrchestrationEvent>& events) {
  auto& db = store.db();
  return sqlite::with_immediate_transaction(db, [&]() -> StoreResult<std::int64_t> {
    // The highest sequence in the log, 0 when it is empty. It is read once and then kept up to
    // date by the loop.
    auto head_stmt = db.prepare("SELECT COALESCE(MAX(sequence), 0) FROM events");
    if (!head_stmt) return std::unexpected(StoreError(head_stmt.error()));
    auto head = first_int(*head_stmt);
    if (!head) return std::unexpected(head.error());
    std::int64_t inserted = 0;
    for (const auto& original : events) {
      auto exists = db.prepare("SELECT COUNT(*) > 0 FROM events WHERE event_id = ?1");
      if (!exists) return std::unexpected(StoreError(exists.error()));
      if (auto r = exists->bind(1, original.event_id.view()); !r) return std::unexpected(StoreError(r.error()));
      auto present = first_int(*exists);
      if (!present) return std::unexpected(present.error());
      // Earlier inserts of this import are seen too, so an event id that occurs twice in the input
      // is stored once and counted once.
      if (*present) continue;

      auto next = next_stream_version(db, original, false);
      if (!next) return std::unexpected(next.error());
      contracts::OrchestrationEvent event = original;
      auto own_sequence = static_cast<std::int64_t>(original.sequence);
      std::optional<std::int64_t> sequence;
      // Left empty, the sequence is chosen at the insert. With the head at 20, an event numbered
      // 30 keeps its number, while one numbered 15 or 20 gets a new one.
      if (own_sequence > *head) sequence = own_sequence;
      // Versions are only ever raised: with 2 as the next version, 1 becomes 2, while 7 stays 7
      // and leaves a gap.
      if (static_cast<std::int64_t>(event.stream_version) < *next) event.stream_version = static_cast<std::uint64_t>(*next);
      // The result is the sequence really stored, and it becomes the head the next event is
      // compared with.
      auto stored = insert_event_row(db, event, sequence);
      if (!stored) return std::unexpected(stored.error());
      *head = *stored;
      ++inserted;
    }
    return inserted;
  });
}

}  // namespace kavri::store
