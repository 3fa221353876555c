// The earlier install's state database `userdata/state.sqlite`, read-only: its recognition and schema
// check, the row counts of its fifteen tables, and the three tables that are imported (the event log in
// pages, the client sessions, the provider session cursors). Every column is read strictly: TEXT must be
// stored as TEXT and valid UTF-8, INTEGER as INTEGER; texts come back exactly as stored.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/legacy/convert.hpp"
#include "kavri/store/sqlite/database.hpp"

namespace kavri::migrate {

using legacy::LegacyEventRow;

inline constexpr std::int64_t kNewestKnownLegacySchema = 38;
inline constexpr int kLegacyBusyTimeoutMs = 5000;

inline constexpr std::array<std::string_view, 15> kLegacyTables = {
    "orchestration_events",          "orchestration_command_receipts",
    "projection_projects",           "projection_threads",
    "projection_thread_sessions",    "projection_turns",
    "projection_thread_messages",    "projection_thread_activities",
    "projection_thread_proposed_plans", "projection_pending_approvals",
    "projection_state",              "provider_session_runtime",
    "checkpoint_diff_blobs",         "auth_sessions",
    "auth_pairing_links",
};

// One count per table of kLegacyTables, in that order.
using LegacyTableCounts = std::array<std::int64_t, kLegacyTables.size()>;

struct LegacyAuthSessionRow {
  std::string session_id;
  std::string subject;
  std::string scopes;
  std::string method;
  std::optional<std::string> client_label;
  std::optional<std::string> client_ip_address;
  std::optional<std::string> client_user_agent;
  std::string client_device_type;
  std::optional<std::string> client_os;
  std::optional<std::string> client_browser;
  std::string issued_at;
  std::string expires_at;
  std::optional<std::string> last_connected_at;
  std::optional<std::string> revoked_at;
  bool operator==(const LegacyAuthSessionRow&) const = default;
};

struct LegacyProviderSessionRow {
  std::string thread_id;
  std::string provider_name;
  std::string adapter_key;
  std::string runtime_mode;
  std::string status;
  std::string last_seen_at;
  std::optional<std::string> resume_cursor_json;
  std::optional<std::string> runtime_payload_json;
  std::optional<std::string> provider_instance_id;
  bool operator==(const LegacyProviderSessionRow&) const = default;
};

struct LegacyDbSqlite {
  std::string message;
  bool operator==(const LegacyDbSqlite&) const = default;
};
struct LegacyDbNotStateDatabase {
  bool operator==(const LegacyDbNotStateDatabase&) const = default;
};
struct LegacyDbSchemaTooNew {
  std::int64_t found = 0;
  std::int64_t newest = 0;
  bool operator==(const LegacyDbSchemaTooNew&) const = default;
};

struct LegacyDbError {
  std::variant<LegacyDbSqlite, LegacyDbNotStateDatabase, LegacyDbSchemaTooNew> value;
  static LegacyDbError sqlite(const store::sqlite::SqliteError& e) { return {LegacyDbSqlite{e.message}}; }
  // "sqlite: …", "state database is not a KavriCode state database (no effect_sql_migrations table)",
  // "state database schema {found} is newer than the newest known schema {newest}".
  std::string to_string() const;
  bool operator==(const LegacyDbError&) const = default;
};

template <class T>
using LegacyDbResult = std::expected<T, LegacyDbError>;

// An open legacy database: read-only, no per-connection mutex, a 5000 ms busy timeout. One thread at a time.
class LegacyDatabase {
 public:
  explicit LegacyDatabase(store::sqlite::Database db) : db_(std::move(db)) {}
  store::sqlite::Database& db() { return db_; }

 private:
  store::sqlite::Database db_;
};

// Opens read-only (never creates or writes), then refuses a file that is not a state database or whose
// schema is newer than kNewestKnownLegacySchema.
LegacyDbResult<LegacyDatabase> open_legacy_database(const std::filesystem::path& path);
LegacyDbResult<std::int64_t> read_legacy_schema_version(LegacyDatabase& db);
// Fails on the first table that cannot be counted (a missing one included).
LegacyDbResult<LegacyTableCounts> count_legacy_tables(LegacyDatabase& db);
// Rows with a sequence above `after_sequence`, ascending, at most `limit`; `out` is cleared first and
// keeps its capacity, empty on failure.
LegacyDbResult<void> read_legacy_events_into(LegacyDatabase& db, std::int64_t after_sequence, std::int64_t limit,
                                             std::vector<LegacyEventRow>& out);
LegacyDbResult<std::vector<LegacyEventRow>> read_legacy_events(LegacyDatabase& db, std::int64_t after_sequence,
                                                               std::int64_t limit);
// Ascending by issued_at (text order), ties as SQLite yields them.
LegacyDbResult<std::vector<LegacyAuthSessionRow>> read_legacy_auth_sessions(LegacyDatabase& db);
// Ascending by thread_id (text order).
LegacyDbResult<std::vector<LegacyProviderSessionRow>> read_legacy_provider_sessions(LegacyDatabase& db);

}  // namespace kavri::migrate
