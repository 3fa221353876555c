// A generated earlier install for the import's checks: a state database with the migrations table and the
// fifteen tables the reader counts, rows whose payloads have the earlier server's form, and the small
// files of its install root, all under a private temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "kavri/migrate/layout.hpp"
#include "kavri/migrate/state_db.hpp"
#include "kavri/store/sqlite/database.hpp"
#include "kavri/store/store/test_support.hpp"

namespace kavri::migrate::testing {

namespace fs = std::filesystem;

// Creates the missing parent directories and replaces existing content. The stream is a temporary,
// so it is flushed and closed at the end of the statement and the text can be read back at once.
inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened reads as an empty string, so a test that cares about the difference
// must check for existence itself.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The permission bits only, read through links. The result is 0 when stat fails, so a missing file
// never matches a mode such as 0600.
inline unsigned mode_of(const fs::path& path) {
  struct ::stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The id is spliced in without escaping; it must not contain quotes, backslashes or control
// characters, or the payload stops being valid JSON.
inline std::string project_created_payload(std::string_view project) {
  return R"({"projectId":")" + std::string(project) +
         R"(","title":"Project","workspaceRoot":"/w","scripts":[],"createdAt":"2024-01-01T00:00:00.000Z",)"
         R"("updatedAt":"2024-01-01T00:00:00.000Z"})";
}
// The thread id appears both as `threadId` and inside the title, again unescaped. `branch` and
// `worktreePath` are present as null, not left out.
inline std::string thread_created_payload(std::string_view thread, std::string_view project) {
  return R"({"threadId":")" + std::string(thread) + R"(","projectId":")" + std::string(project) +
         R"(","title":"Thread )" + std::string(thread) +
         R"(","modelSelection":{"instanceId":"codex","model":"gpt"},"branch":null,"worktreePath":null,)"
         R"("createdAt":"2024-01-01T00:00:00.000Z","updatedAt":"2024-01-01T00:00:00.000Z"})";
}

// Owns the temporary directory and, once asked for, an open database in it. create_database() must
// run before exec() and the add_ methods, which use db_ without checking it; write() and the path
// methods work without a database. After close_database() the files stay on disk, so the code
// under test can open them with its own connection.
class LegacyInstall {
 public:
  // Only `userdata` is created at first; a fresh install has no database, `runtime` or `bin`.
  LegacyInstall() { fs::create_directories(userdata()); }
  const fs::path& root() const { return dir_.path(); }
  fs::path userdata() const { return legacy_userdata_dir(root()); }
  fs::path db_path() const { return legacy_state_db_path(root()); }

  // The database with every table; `schema` the largest migration id (none: an empty migrations table).
  void create_database(std::optional<std::int64_t> schema = 38, bool with_migrations = true) {
    // The connection stays open in db_ until close_database() or the destructor.
    db_.emplace(open_db());
    // Two different faults can be set up: without the table the file is not recognised as a state
    // database, whereas `schema` as nullopt leaves the table in place but empty.
    if (with_migrations) {
      exec("CREATE TABLE effect_sql_migrations (migration_id INTEGER PRIMARY KEY, created_at TEXT, name TEXT)");
      // One row for each id from 1 to `schema`, so the default gives 38 rows and a largest id of
      // 38.
      if (schema)
        for (std::int64_t id = 1; id <= *schema; ++id)
          exec("INSERT INTO effect_sql_migrations VALUES (" + std::to_string(id) + ", 'now', 'm')");
    }
    exec(
        "CREATE TABLE orchestration_events (sequence INTEGER PRIMARY KEY, event_id TEXT, aggregate_kind TEXT, "
        "stream_id TEXT, stream_version INTEGER, event_type TEXT, occurred_at TEXT, command_id TEXT, "
        "causation_event_id TEXT, correlation_id TEXT, actor_kind TEXT, payload_json TEXT, metadata_json TEXT)");
    exec(
        "CREATE TABLE auth_sessions (session_id TEXT PRIMARY KEY, subject TEXT, scopes TEXT, method TEXT, "
        "client_label TEXT, client_ip_address TEXT, client_user_agent TEXT, client_device_type TEXT, client_os TEXT, "
        "client_browser TEXT, issued_at TEXT, expires_at TEXT, last_connected_at TEXT, revoked_at TEXT)");
    exec(
        "CREATE TABLE provider_session_runtime (thread_id TEXT PRIMARY KEY, provider_name TEXT, adapter_key TEXT, "
        "runtime_mode TEXT, status TEXT, last_seen_at TEXT, resume_cursor_json TEXT, runtime_payload_json TEXT, "
        "provider_instance_id TEXT)");
    // The other tables need only exist, so one column is enough. The three made above have to be
    // skipped, because a second CREATE TABLE with the same name would fail.
    for (std::string_view t : kLegacyTables)
      if (t != "orchestration_events" && t != "auth_sessions" && t != "provider_session_runtime")
        exec("CREATE TABLE " + std::string(t) + " (id TEXT)");
  }
  // Does nothing when no database was created, so it can be called after a setup that made none.
  void close_database() { db_.reset(); }

  // A failed ASSERT returns from this method only: the test is marked as failed, yet the caller
  // carries on with its next statement.
  void exec(const std::string& sql) {
    auto r = db_->execute(sql);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }

  // Adds one event row. `sequence` is the primary key, so a repeated number fails the insert, and
  // the event id is derived from it: 7 gives "e7". The stream version is counted here, from 1 for
  // each stream id, so callers need not track it.
  void add_event(std::int64_t sequence, std::string_view aggregate, std::string_view stream, std::string_view type,
                 const std::string& payload, std::string_view metadata = "{}") {
    // Nine parameters fill thirteen columns: the command, causation and correlation ids are NULL
    // and the actor kind is fixed.
    auto st = db_->prepare("INSERT INTO orchestration_events VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, NULL, NULL, "
                           "'client', ?8, ?9)");
    ASSERT_TRUE(st);
    (void)st->bind(1, sequence);
    (void)st->bind(2, "e" + std::to_string(sequence));
    (void)st->bind(3, aggregate);
    (void)st->bind(4, stream);
    (void)st->bind(5, std::int64_t{++versions_[std::string(stream)]});
    (void)st->bind(6, type);
    (void)st->bind(7, "2024-01-01T00:00:00.000Z");
    (void)st->bind(8, payload);
    (void)st->bind(9, metadata);
    ASSERT_TRUE(st->run());
  }
  // The project id serves as the stream id and as `projectId` in the payload, which keeps the two
  // in step.
  void add_project(std::int64_t sequence, std::string_view project) {
    add_event(sequence, "project", project, "project.created", project_created_payload(project));
  }
  // Nothing checks that the project exists, so a test can add a thread without its project.
  void add_thread(std::int64_t sequence, std::string_view thread, std::string_view project) {
    add_event(sequence, "thread", thread, "thread.created", thread_created_payload(thread, project));
  }

  // `scopes` is the text of a JSON array, and `expires_at` must be a readable timestamp if the
  // session is to be exported. Ids must differ, as session_id is the primary key.
  void add_auth_session(std::string_view id, std::string_view scopes, std::string_view expires_at,
                        std::optional<std::string> revoked_at = std::nullopt,
                        std::optional<std::string> label = std::nullopt) {
    auto st = db_->prepare("INSERT INTO auth_sessions VALUES (?1, 'owner', ?2, 'pairing', ?3, NULL, NULL, 'desktop', "
                           "NULL, NULL, '2024-01-01T00:00:00.000Z', ?4, NULL, ?5)");
    ASSERT_TRUE(st);
    (void)st->bind(1, id);
    (void)st->bind(2, scopes);
    (void)st->bind(3, label);
    (void)st->bind(4, expires_at);
    (void)st->bind(5, revoked_at);
    ASSERT_TRUE(st->run());
  }
  // thread_id is the primary key, so a thread can have one provider session at most.
  void add_provider_session(std::string_view thread, std::string_view provider, std::optional<std::string> cursor) {
    auto st = db_->prepare("INSERT INTO provider_session_runtime VALUES (?1, ?2, 'adapter', 'full-access', "
                           "'running', '2024-02-02T00:00:00.000Z', ?3, NULL, NULL)");
    ASSERT_TRUE(st);
    (void)st->bind(1, thread);
    (void)st->bind(2, provider);
    (void)st->bind(3, cursor);
    ASSERT_TRUE(st->run());
  }

  void write(const std::string& relative, std::string_view text) const { write_text(root() / relative, text); }

 private:
  store::sqlite::Database open_db() {
    auto db = store::sqlite::Database::open(db_path().string());
    // The ASSERT macros need a function that returns void; this one returns the database, so it
    // aborts instead.
    if (!db) std::abort();
    return std::move(*db);
  }

  // Declared before db_ on purpose: members are destroyed in reverse order, so the database is
  // closed before its directory goes.
  store::testing::TempDir dir_;
  std::optional<store::sqlite::Database> db_;
  // The last version given out per stream id; a new key starts at zero, so the first event gets 1.
  std::map<std::string, std::int64_t> versions_;
};

}  // namespace kavri::migrate::testing
