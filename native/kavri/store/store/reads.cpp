/*
 * Runs the store's SQL for event pages, counters, sync marks, session cursors and meta values.
 * Public functions supply the statement text and arguments, and the helpers at the top prepare,
 * bind, step and turn database errors into StoreError. Event pages use cached statements and hand
 * their rows to the shared row collectors; the other queries are prepared afresh on each call. A
 * missing row is an error for counts but an empty optional for single lookups.
 */
#include "kavri/store/store/reads.hpp"

#include "kavri/store/store/decode.hpp"
#include "kavri/store/store/rows.hpp"

namespace kavri::store {

namespace {

// One column list serves every event query, so the row collectors meet the same columns in the
// same order whatever the condition is.
std::string event_select(std::string_view where) {
  return "SELECT " + std::string(EVENT_COLUMNS) + " FROM events " + std::string(where);
}

// Arguments bind by position: the first goes to ?1, the second to ?2, and so on, so callers must
// pass them in the numbering of their SQL. The returned statement is bound but not yet stepped.
template <class... Args>
StoreResult<sqlite::Statement> prepare_bound(sqlite::Database& db, std::string_view sql, bool cached,
                                             const Args&... args) {
  auto stmt = cached ? db.prepare_cached(sql) : db.prepare(sql);
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  int index = 0;
  // The fold below runs left to right and stops binding at the first failure. If the second of
  // three binds fails, the index stays at 2, the third is skipped and the second's error is the
  // one reported.
  sqlite::SqlResult<void> status{};
  ((status = status ? stmt->bind(++index, args) : status), ...);
  if (!status) return std::unexpected(StoreError(status.error()));
  return std::move(*stmt);
}

// Takes the cached path, which suits its callers because their SQL text is built once and stays
// the same from call to call.
template <class... Args>
StoreResult<std::vector<contracts::OrchestrationEvent>> read_page(EventStore& store, const std::string& sql,
                                                                  const Args&... args) {
  auto stmt = prepare_bound(store.db(), sql, true, args...);
  if (!stmt) return std::unexpected(stmt.error());
  return collect_event_rows(*stmt);
}

// Reads column 0 of the first row only. The SQL must yield a row even on an empty table, as an
// aggregate without GROUP BY does.
template <class... Args>
StoreResult<std::int64_t> read_count(EventStore& store, std::string_view sql, const Args&... args) {
  auto stmt = prepare_bound(store.db(), sql, false, args...);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(StoreError(row.error()));
  // A successful step without a row is not a database error, so one is made here rather than
  // reading a column that has no value.
  if (!*row) return std::unexpected(StoreError::sqlite("query returned no rows"));
  auto value = stmt->column_int64(0);
  if (!value) return std::unexpected(StoreError(value.error()));
  return *value;
}

template <class... Args>
StoreResult<std::optional<std::string>> read_optional_text(EventStore& store, std::string_view sql,
                                                           const Args&... args) {
  auto stmt = prepare_bound(store.db(), sql, false, args...);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(StoreError(row.error()));
  // No match is a success with an empty optional, which callers can tell apart from a stored empty
  // string.
  if (!*row) return std::optional<std::string>{};
  auto value = stmt->column_string(0);
  if (!value) return std::unexpected(StoreError(value.error()));
  return std::optional<std::string>{std::move(*value)};
}

// For statements that return no rows; gives back the number of rows changed.
template <class... Args>
StoreResult<std::int64_t> write_once(EventStore& store, std::string_view sql, const Args&... args) {
  auto stmt = prepare_bound(store.db(), sql, false, args...);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto r = stmt->run(); !r) return std::unexpected(StoreError(r.error()));
  // The count belongs to the connection and not to the statement, so it is read right after the
  // run, before another write can replace it.
  return store.db().changes();
}

// Reads the cursor columns from `first` on: provider name, session id, resume-at, updated-at.
StoreResult<ProviderSessionCursor> cursor_from(const sqlite::Statement& stmt, std::string thread_id, int first) {
  // Columns are taken by offset from `first`, so a SELECT feeding this must keep the four in this
  // order with nothing between them.
  auto provider_name = stmt.column_string(first);
  if (!provider_name) return std::unexpected(StoreError(provider_name.error()));
  auto session_id = stmt.column_string(first + 1);
  if (!session_id) return std::unexpected(StoreError(session_id.error()));
  // Of the four columns, this is the one read as optional, so a cursor can come back without a
  // resume time.
  auto resume_at = stmt.column_optional_string(first + 2);
  if (!resume_at) return std::unexpected(StoreError(resume_at.error()));
  auto updated_at = stmt.column_string(first + 3);
  if (!updated_at) return std::unexpected(StoreError(updated_at.error()));
  return ProviderSessionCursor{std::move(thread_id), std::move(*provider_name), std::move(*session_id),
                               std::move(*resume_at), std::move(*updated_at)};
}

}  // namespace

// Shared by the three readers below, so they ask for the same rows and use the same cache text.
// The string is built on the first call and lives until the program ends, which keeps the returned
// reference valid.
const std::string& events_after_sql() {
  // The bound is exclusive: with sequences 1 to 5, after 2 and limit 2 give 3 and 4, and passing 4
  // next gives 5. SQLite treats a negative limit as no limit.
  static const std::string sql = event_select("WHERE sequence > ?1 ORDER BY sequence ASC LIMIT ?2");
  return sql;
}

StoreResult<std::vector<contracts::OrchestrationEvent>> read_events_after(EventStore& store, std::int64_t after,
                                                                          std::int64_t limit) {
  return read_page(store, events_after_sql(), after, limit);
}

// Leaves the stepping to the caller, who can take rows one at a time instead of receiving a whole
// vector.
StoreResult<sqlite::Statement> prepare_events_after(EventStore& store, std::int64_t after, std::int64_t limit) {
  return prepare_bound(store.db(), events_after_sql(), true, after, limit);
}

StoreResult<void> read_events_after_into(EventStore& store, std::int64_t after, std::int64_t limit,
                                         std::vector<contracts::OrchestrationEvent>& out) {
  auto stmt = prepare_bound(store.db(), events_after_sql(), true, after, limit);
  if (!stmt) {
    // The collector is not reached on this path, so the vector is emptied here; otherwise the
    // caller would still see the previous page.
    out.clear();
    return std::unexpected(stmt.error());
  }
  return collect_event_rows_into(*stmt, out);
}

StoreResult<std::vector<contracts::OrchestrationEvent>> read_thread_events_after(EventStore& store,
                                                                                 std::string_view thread_id,
                                                                                 std::int64_t after,
                                                                                 std::int64_t limit) {
  // Here the thread id is ?1, which moves the sequence bound to ?2. Sequences are compared as
  // stored in the whole log, so a thread holding 3, 7 and 9 gives 7 and 9 after 3.
  static const std::string sql = event_select(
      "WHERE aggregate_kind = 'thread' AND aggregate_id = ?1 AND sequence > ?2 ORDER BY sequence ASC LIMIT ?3");
  return read_page(store, sql, thread_id, after, limit);
}

// There is no starting sequence: the same rows come back until mark_events_synced has marked them.
StoreResult<std::vector<contracts::OrchestrationEvent>> read_unsynced_events(EventStore& store, std::int64_t limit) {
  static const std::string sql = event_select("WHERE synced_at IS NULL ORDER BY sequence ASC LIMIT ?1");
  return read_page(store, sql, limit);
}

StoreResult<std::int64_t> read_head_sequence(EventStore& store) {
  // MAX over no rows is NULL; COALESCE turns that into 0.
  return read_count(store, "SELECT COALESCE(MAX(sequence), 0) FROM events");
}

// Counts rows, so it can be lower than the head sequence when the log has gaps.
StoreResult<std::int64_t> count_events(EventStore& store) { return read_count(store, "SELECT COUNT(*) FROM events"); }

StoreResult<std::int64_t> mark_events_synced(EventStore& store, std::string_view synced_at, std::int64_t through) {
  // The NULL test keeps earlier marks and their times. With 4, 5 and 6 unsynced, marking through 5
  // changes two rows and leaves 6; repeating the call changes none.
  return write_once(store, "UPDATE events SET synced_at = ?1 WHERE synced_at IS NULL AND sequence <= ?2", synced_at,
                    through);
}

StoreResult<std::optional<ProviderSessionCursor>> read_provider_session(EventStore& store,
                                                                        std::string_view thread_id) {
  auto stmt = prepare_bound(store.db(),
                            "SELECT provider_name, provider_session_id, resume_at, updated_at FROM provider_sessions "
                            "WHERE thread_id = ?1",
                            false, thread_id);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(StoreError(row.error()));
  // A thread without a saved session is an empty result, not an error.
  if (!*row) return std::optional<ProviderSessionCursor>{};
  // The thread id is not selected but copied from the argument, so the cursor columns begin at 0.
  auto cursor = cursor_from(*stmt, std::string(thread_id), 0);
  if (!cursor) return std::unexpected(cursor.error());
  return std::optional<ProviderSessionCursor>{std::move(*cursor)};
}

// The query has no ORDER BY, so callers must not rely on the order of the list.
StoreResult<std::vector<ProviderSessionCursor>> list_provider_sessions(EventStore& store,
                                                                       std::string_view provider_name) {
  auto stmt = prepare_bound(store.db(),
                            "SELECT thread_id, provider_name, provider_session_id, resume_at, updated_at FROM "
                            "provider_sessions WHERE provider_name = ?1",
                            false, provider_name);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<ProviderSessionCursor> cursors;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(StoreError(row.error()));
    // Running out of rows is the only successful way out of the loop; an error on a later row
    // discards the cursors gathered so far.
    if (!*row) return cursors;
    auto thread_id = stmt->column_string(0);
    if (!thread_id) return std::unexpected(StoreError(thread_id.error()));
    // Column 0 held the thread id, so the cursor columns start at 1 here.
    auto cursor = cursor_from(*stmt, std::move(*thread_id), 1);
    if (!cursor) return std::unexpected(cursor.error());
    cursors.push_back(std::move(*cursor));
  }
}

StoreResult<void> upsert_provider_session(EventStore& store, const ProviderSessionCursor& cursor) {
  // In the conflict branch, `excluded` names the row that was to be inserted, so each column takes
  // its new value. The conflict target needs a unique thread_id in the table.
  auto changed = write_once(
      store,
      "INSERT INTO provider_sessions (thread_id, provider_name, provider_session_id, resume_at, updated_at) VALUES "
      "(?1, ?2, ?3, ?4, ?5)\n"
      "    ON CONFLICT (thread_id) DO UPDATE SET provider_name = excluded.provider_name, provider_session_id = "
      "excluded.provider_session_id,\n"
      "    resume_at = excluded.resume_at, updated_at = excluded.updated_at",
      cursor.thread_id, cursor.provider_name, cursor.provider_session_id, cursor.resume_at, cursor.updated_at);
  // The changed-row count is dropped, so callers are not told whether a row was inserted or
  // replaced.
  if (!changed) return std::unexpected(changed.error());
  return {};
}

StoreResult<std::optional<std::string>> find_provider_session_thread(EventStore& store, std::string_view provider_name,
                                                                     std::string_view provider_session_id) {
  // At most one thread is returned; if several rows share the pair, the SQL does not say which
  // one.
  return read_optional_text(
      store,
      "SELECT thread_id FROM provider_sessions WHERE provider_name = ?1 AND provider_session_id = ?2 LIMIT 1",
      provider_name, provider_session_id);
}

// A key never written gives an empty optional.
StoreResult<std::optional<std::string>> read_meta(EventStore& store, std::string_view key) {
  return read_optional_text(store, "SELECT value FROM meta WHERE key = ?1", key);
}

StoreResult<void> write_meta(EventStore& store, std::string_view key, std::string_view value) {
  // Writing an existing key replaces its value in the same statement, so no prior read or delete
  // is needed.
  auto changed = write_once(
      store, "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      key, value);
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace kavri::store
