/*
 * Opens the SQLite store and brings its schema up to date before a handle exists. open_store sets
 * up the connection, refuses files it must not migrate, runs the pending migrations and moves the
 * connection into an EventStore. The file's user_version records the progress: it picks the first
 * migration to run and is rewritten inside each migration's transaction.
 */
#include "kavri/store/store/event_store.hpp"

#include <array>
#include <string_view>

namespace kavri::store {

namespace {

// The unique stream index makes a second event with the same version in one stream fail. The
// partial index holds just the rows whose synced_at is still NULL.
constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE events (
  sequence INTEGER PRIMARY KEY AUTOINCREMENT,
  event_id TEXT NOT NULL UNIQUE,
  aggregate_kind TEXT NOT NULL,
  aggregate_id TEXT NOT NULL,
  stream_version INTEGER NOT NULL,
  event_type TEXT NOT NULL,
  occurred_at TEXT NOT NULL,
  command_id TEXT,
  causation_event_id TEXT,
  correlation_id TEXT,
  actor_kind TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  metadata_json TEXT NOT NULL,
  synced_at TEXT
);
CREATE UNIQUE INDEX events_stream_version ON events (aggregate_kind, aggregate_id, stream_version);
CREATE INDEX events_stream_sequence ON events (aggregate_kind, aggregate_id, sequence);
CREATE INDEX events_command_id ON events (command_id);
CREATE INDEX events_unsynced ON events (synced_at) WHERE synced_at IS NULL;
CREATE TABLE command_receipts (
  command_id TEXT PRIMARY KEY,
  aggregate_kind TEXT NOT NULL,
  aggregate_id TEXT NOT NULL,
  accepted_at TEXT NOT NULL,
  result_sequence INTEGER NOT NULL,
  status TEXT NOT NULL,
  error TEXT
);
CREATE INDEX command_receipts_sequence ON command_receipts (result_sequence);
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

constexpr std::string_view kMigration2 = R"sql(
CREATE TABLE provider_sessions (
  thread_id TEXT PRIMARY KEY,
  provider_name TEXT NOT NULL,
  provider_session_id TEXT NOT NULL,
  resume_at TEXT,
  updated_at TEXT NOT NULL
);
)sql";

// Entry i takes a file from version i to i + 1. Editing an entry does not reach files already past
// it, so a schema change needs a new entry and a higher kStoreSchemaVersion.
constexpr std::array<std::string_view, kStoreSchemaVersion> kMigrations = {kMigration1, kMigration2};

StoreResult<void> apply_migration(sqlite::Database& db, std::int64_t number, std::string_view sql) {
  // Some SQLite errors end the transaction themselves while a failed COMMIT can leave it open,
  // hence the check. The rollback's own result is dropped so that the caller gets the first error.
  auto rollback = [&db] {
    if (db.in_transaction()) (void)db.execute("ROLLBACK");
  };
  if (auto r = db.execute("BEGIN DEFERRED"); !r) return std::unexpected(StoreError(r.error()));
  auto work = db.execute(sql);
  // Setting the number in the same transaction keeps the tables and the version from disagreeing
  // after a failure.
  if (work) work = db.execute("PRAGMA user_version = " + std::to_string(number));
  if (work) work = db.execute("COMMIT");
  if (!work) {
    rollback();
    return std::unexpected(StoreError(work.error()));
  }
  return {};
}

StoreResult<std::int64_t> read_int(sqlite::Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(StoreError(row.error()));
  if (!*row) return std::unexpected(StoreError::sqlite("query returned no rows"));
  auto value = stmt->column_int64(0);
  if (!value) return std::unexpected(StoreError(value.error()));
  return *value;
}

}  // namespace

StoreResult<EventStore> open_store(const std::string& path, const StoreOpenOptions& options) {
  auto opened = sqlite::Database::open(path);
  if (!opened) return std::unexpected(StoreError(opened.error()));
  sqlite::Database db = std::move(*opened);

  // "PRAGMA journal_mode" answers with a row, so it is stepped rather than executed blindly.
  {
    auto stmt = db.prepare("PRAGMA journal_mode = WAL");
    if (!stmt) return std::unexpected(StoreError(stmt.error()));
    if (auto r = stmt->run(); !r) return std::unexpected(StoreError(r.error()));
  }
  for (std::string_view pragma : {"PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"})
    if (auto r = db.execute(pragma); !r) return std::unexpected(StoreError(r.error()));
  if (auto r = db.set_busy_timeout(options.busy_timeout_ms); !r) return std::unexpected(StoreError(r.error()));

  // Asked before the version, since a legacy file at user_version 0 would otherwise pass for a new
  // one and be migrated.
  auto legacy = read_int(
      db, "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'table' AND name = 'effect_sql_migrations'");
  if (!legacy) return std::unexpected(legacy.error());
  if (*legacy) return std::unexpected(StoreError(StoreLegacyDatabase{}));

  auto version = read_int(db, "PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  if (*version > kStoreSchemaVersion)
    return std::unexpected(StoreError(StoreSchemaTooNew{*version, kStoreSchemaVersion}));

  // A file at version 1 starts at number 2 and runs kMigrations[1]; a file at version 2 skips the
  // loop.
  for (std::int64_t number = std::max<std::int64_t>(*version, 0) + 1; number <= kStoreSchemaVersion; ++number)
    if (auto r = apply_migration(db, number, kMigrations[static_cast<std::size_t>(number - 1)]); !r)
      return std::unexpected(r.error());

  return EventStore(std::move(db));
}

}  // namespace kavri::store
