/*
 * Reads an SQLite state database in two stages: opening it checks the schema version, and the
 * listing functions then turn its rows into structs. Each listing prepares a fixed query and steps
 * it in collect, which hands every row to the map_row overload for its type; that overload reads
 * the columns by position through the column overloads. SQLite failures travel back as
 * LegacyDbError values made by fail, and a failed listing hands over no partial rows. The open
 * connection is the only state the readers share.
 */
#include "kavri/migrate/state_db.hpp"


namespace kavri::migrate {

namespace {

using store::sqlite::SqlResult;
using store::sqlite::Statement;


// The column order must match the member order in map_row, because columns are read by position.
// The strict comparison lets the last sequence of one page start the next, and gaps do no harm:
// with sequences 1, 2, 5, 9 and a limit of 2, after 0 gives 1 and 2, and after 2 gives 5 and 9.
constexpr std::string_view kEventsPage =
    "SELECT sequence, event_id, aggregate_kind, stream_id, stream_version, event_type, occurred_at,\n"
    "  command_id, causation_event_id, correlation_id, actor_kind, payload_json, metadata_json\n"
    "  FROM orchestration_events WHERE sequence > ?1 ORDER BY sequence ASC LIMIT ?2";
// The order on issued_at is chronological only as far as the stored timestamps share one text
// format.
constexpr std::string_view kAuthSessions =
    "SELECT session_id, subject, scopes, method, client_label, client_ip_address, client_user_agent,\n"
    "  client_device_type, client_os, client_browser, issued_at, expires_at, last_connected_at, revoked_at\n"
    "  FROM auth_sessions ORDER BY issued_at ASC";
constexpr std::string_view kProviderSessions =
    "SELECT thread_id, provider_name, adapter_key, runtime_mode, status, last_seen_at, resume_cursor_json,\n"
    "  runtime_payload_json, provider_instance_id FROM provider_session_runtime ORDER BY thread_id ASC";

// Keeps only the message of the SQLite error. The unexpected value converts to a LegacyDbResult of
// whatever value type the caller returns.
std::unexpected<LegacyDbError> fail(const store::sqlite::SqliteError& e) {
  return std::unexpected(LegacyDbError::sqlite(e));
}

// The one value of a statement that yields a single integer row.
LegacyDbResult<std::int64_t> single_integer(LegacyDatabase& db, std::string_view sql) {
  auto stmt = db.db().prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // A step that succeeds without a row is no SQLite error, so one is made here. The queries passed
  // in are aggregates without GROUP BY, which yield one row even for an empty table.
  if (!*row) return fail({0, "query returned no rows"});
  auto value = stmt->column_int64(0);
  if (!value) return fail(value.error());
  return *value;
}

// Column readers by the target member's type: the strict reading of each storage class.
SqlResult<void> column(const Statement& s, int i, std::string& out) {
  auto v = s.column_text(i);
  if (!v) return std::unexpected(v.error());
  // Copied, because the row must own its text after the statement has moved on.
  out.assign(*v);
  return {};
}
SqlResult<void> column(const Statement& s, int i, std::optional<std::string>& out) {
  auto v = s.column_optional_text(i);
  if (!v) return std::unexpected(v.error());
  // NULL leaves the member empty while an empty text stays a present value, so the two can be told
  // apart.
  if (*v)
    out.emplace(**v);
  else
    out.reset();
  return {};
}
SqlResult<void> column(const Statement& s, int i, std::int64_t& out) {
  auto v = s.column_int64(i);
  if (!v) return std::unexpected(v.error());
  out = *v;
  return {};
}

// The comma fold runs left to right, so the first member gets column 0, the second column 1 and so
// on. After a failure no further column is read and the first error is the one returned.
template <class... M>
SqlResult<void> columns(const Statement& s, M&... members) {
  int i = 0;
  SqlResult<void> status;
  ((status = status ? column(s, i++, members) : status), ...);
  return status;
}

// Only the member types choose the reader, so two swapped text members would still compile and
// hold each other's data. Change the query and this list together.
SqlResult<void> map_row(const Statement& s, LegacyEventRow& r) {
  return columns(s, r.sequence, r.event_id, r.aggregate_kind, r.stream_id, r.stream_version, r.event_type,
                 r.occurred_at, r.command_id, r.causation_event_id, r.correlation_id, r.actor_kind, r.payload_json,
                 r.metadata_json);
}
// The member type also decides whether NULL is accepted: client_label is optional and takes it,
// client_device_type is a plain string and fails the row.
SqlResult<void> map_row(const Statement& s, LegacyAuthSessionRow& r) {
  return columns(s, r.session_id, r.subject, r.scopes, r.method, r.client_label, r.client_ip_address,
                 r.client_user_agent, r.client_device_type, r.client_os, r.client_browser, r.issued_at, r.expires_at,
                 r.last_connected_at, r.revoked_at);
}
SqlResult<void> map_row(const Statement& s, LegacyProviderSessionRow& r) {
  return columns(s, r.thread_id, r.provider_name, r.adapter_key, r.runtime_mode, r.status, r.last_seen_at,
                 r.resume_cursor_json, r.runtime_payload_json, r.provider_instance_id);
}

// Steps through every row; the first row that does not map fails the listing and `out` is left empty.
template <class Row>
LegacyDbResult<void> collect(Statement& stmt, std::vector<Row>& out) {
  while (true) {
    auto more = stmt.step();
    if (!more) {
      out.clear();
      return fail(more.error());
    }
    if (!*more) return {};
    // The row is added first and filled in place. The reference holds only until the next
    // emplace_back, and a half-filled row goes away with the clear below.
    Row& row = out.emplace_back();
    if (auto mapped = map_row(stmt, row); !mapped) {
      out.clear();
      return fail(mapped.error());
    }
  }
}

// Loads a whole table at once, for queries without parameters. Row appears only in the result, so
// the caller has to name it.
template <class Row>
LegacyDbResult<std::vector<Row>> list_all(LegacyDatabase& db, std::string_view sql) {
  auto stmt = db.db().prepare_cached(sql);
  if (!stmt) return fail(stmt.error());
  std::vector<Row> rows;
  if (auto st = collect(*stmt, rows); !st) return std::unexpected(std::move(st).error());
  return rows;
}

}  // namespace

std::string LegacyDbError::to_string() const {
  if (const auto* s = std::get_if<LegacyDbSqlite>(&value)) return "sqlite: " + s->message;
  if (std::holds_alternative<LegacyDbNotStateDatabase>(value))
    return "state database is not a KavriCode state database (no effect_sql_migrations table)";
  // Rests on the variant having just three alternatives: a fourth one would make std::get throw
  // here.
  const auto& t = std::get<LegacyDbSchemaTooNew>(value);
  return "state database schema " + std::to_string(t.found) + " is newer than the newest known schema " +
         std::to_string(t.newest);
}

LegacyDbResult<LegacyDatabase> open_legacy_database(const std::filesystem::path& path) {
  auto db = store::sqlite::Database::open_read_only(path.string());
  if (!db) return fail(db.error());
  // Set before the first query, so that the version check also waits for a lock held by another
  // connection.
  if (auto st = db->set_busy_timeout(kLegacyBusyTimeoutMs); !st) return fail(st.error());
  LegacyDatabase legacy(std::move(*db));
  auto version = read_legacy_schema_version(legacy);
  if (!version) return std::unexpected(std::move(version).error());
  // Older schemas pass, and so does 0 from an empty migrations table; 38 opens and 39 is refused.
  if (*version > kNewestKnownLegacySchema)
    return std::unexpected(LegacyDbError{LegacyDbSchemaTooNew{*version, kNewestKnownLegacySchema}});
  return legacy;
}

LegacyDbResult<std::int64_t> read_legacy_schema_version(LegacyDatabase& db) {
  // Asking sqlite_master first gives a foreign database its own error instead of a "no such table"
  // message from SQLite.
  auto known = single_integer(
      db, "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'table' AND name = 'effect_sql_migrations'");
  if (!known) return known;
  if (*known == 0) return std::unexpected(LegacyDbError{LegacyDbNotStateDatabase{}});
  // MAX over an empty table is NULL, which the strict integer read does not accept, so COALESCE
  // turns it into 0.
  return single_integer(db, "SELECT COALESCE(MAX(migration_id), 0) FROM effect_sql_migrations");
}

LegacyDbResult<LegacyTableCounts> count_legacy_tables(LegacyDatabase& db) {
  LegacyTableCounts counts{};
  for (std::size_t i = 0; i < kLegacyTables.size(); ++i) {
    // The names are this program's own constants, never outside text.
    auto count = single_integer(db, "SELECT COUNT(*) FROM " + std::string(kLegacyTables[i]));
    if (!count) return std::unexpected(std::move(count).error());
    // Callers find a count by its position in kLegacyTables, so reordering that list changes what
    // each index means.
    counts[i] = *count;
  }
  return counts;
}

LegacyDbResult<void> read_legacy_events_into(LegacyDatabase& db, std::int64_t after_sequence, std::int64_t limit,
                                             std::vector<LegacyEventRow>& out) {
  // Cleared before preparing and binding, so a failure there leaves no rows of an earlier page
  // behind.
  out.clear();
  auto stmt = db.db().prepare_cached(kEventsPage);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, after_sequence); !b) return fail(b.error());
  // SQLite takes a negative limit as no limit at all.
  if (auto b = stmt->bind(2, limit); !b) return fail(b.error());
  return collect(*stmt, out);
}

// Allocates a new vector for each page; a loop over many pages can reuse one through
// read_legacy_events_into.
LegacyDbResult<std::vector<LegacyEventRow>> read_legacy_events(LegacyDatabase& db, std::int64_t after_sequence,
                                                               std::int64_t limit) {
  std::vector<LegacyEventRow> rows;
  if (auto st = read_legacy_events_into(db, after_sequence, limit, rows); !st)
    return std::unexpected(std::move(st).error());
  return rows;
}

LegacyDbResult<std::vector<LegacyAuthSessionRow>> read_legacy_auth_sessions(LegacyDatabase& db) {
  return list_all<LegacyAuthSessionRow>(db, kAuthSessions);
}

LegacyDbResult<std::vector<LegacyProviderSessionRow>> read_legacy_provider_sessions(LegacyDatabase& db) {
  return list_all<LegacyProviderSessionRow>(db, kProviderSessions);
}

}  // namespace kavri::migrate
