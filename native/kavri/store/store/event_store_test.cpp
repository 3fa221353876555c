#include "kavri/store/store/event_store.hpp"

#include <unistd.h>

#include "kavri/store/store/test_support.hpp"

namespace kavri::store {
namespace {

using testing::TempDir;

// The inner SELECT sorts the names before group_concat joins them, so the result can be compared
// with one literal. The LIKE filter drops SQLite's own objects, such as sqlite_sequence, which
// AUTOINCREMENT creates, and the automatic indexes behind UNIQUE and PRIMARY KEY.
std::string names_of(EventStore& store, const std::string& type) {
  auto stmt = store.db().prepare("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = '" +
                                 type + "' AND name NOT LIKE 'sqlite_%' ORDER BY name)");
  EXPECT_TRUE(stmt && stmt->step());
  auto v = stmt->column_string(0);
  return v ? *v : "";
}

TEST(OpenStore, NewFileGetsTheWholeSchemaInWalMode) {
  TempDir dir;
  auto store = testing::open_or_die(dir.file("kavri.sqlite"));
  EXPECT_EQ(testing::query_int(store, "PRAGMA user_version"), 2);
  EXPECT_EQ(names_of(store, "table"), "command_receipts,events,meta,provider_sessions");
  EXPECT_EQ(names_of(store, "index"),
            "command_receipts_sequence,events_command_id,events_stream_sequence,events_stream_version,events_unsynced");
  EXPECT_EQ(testing::query_text(store, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(testing::query_int(store, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(testing::query_int(store, "PRAGMA synchronous"), 1);  // NORMAL
}

TEST(OpenStore, ReopeningACurrentStoreChangesNothing) {
  TempDir dir;
  // Declared outside the block so that the text outlives the first store, whose connection is
  // closed before the second open.
  std::string schema;
  {
    auto store = testing::open_or_die(dir.file("kavri.sqlite"));
    schema = testing::query_text(store, "SELECT group_concat(sql, ';') FROM sqlite_master");
  }
  auto again = testing::open_or_die(dir.file("kavri.sqlite"));
  EXPECT_EQ(testing::query_text(again, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
  EXPECT_EQ(testing::query_int(again, "PRAGMA user_version"), 2);
}

TEST(OpenStore, VersionOneStoreGainsProviderSessionsAndKeepsItsEvents) {
  TempDir dir;
  {
    auto store = testing::open_or_die(dir.file("kavri.sqlite"));
    // Turns a current store back into a version 1 file: without the table that migration 2 creates
    // and with the number set back to 1. The next open then runs migration 2 alone; running
    // migration 1 again would fail on the existing events table.
    testing::exec(store,
                  "DROP TABLE provider_sessions; PRAGMA user_version = 1;"
                  "INSERT INTO events (event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at,"
                  " actor_kind, payload_json, metadata_json) VALUES ('e1','thread','t1',0,'thread.deleted','x',"
                  "'client','{}','{}')");
  }
  auto store = testing::open_or_die(dir.file("kavri.sqlite"));
  EXPECT_EQ(testing::query_int(store, "PRAGMA user_version"), 2);
  EXPECT_EQ(testing::query_int(store, "SELECT COUNT(*) FROM provider_sessions"), 0);
  EXPECT_EQ(testing::query_text(store, "SELECT event_id FROM events"), "e1");
}

TEST(OpenStore, RefusesNewerAndLegacyFilesWithoutTouchingThem) {
  struct Case {
    const char* name;
    const char* setup;
    const char* message;
  };
  // The last two legacy rows fix the order of the checks: a file with the legacy table is reported
  // as legacy whether its version is current (2) or too new (9).
  const Case cases[] = {
      {"newer schema", "PRAGMA user_version = 7", "store schema 7 is newer than this build supports (2)"},
      {"legacy at version 0", "CREATE TABLE effect_sql_migrations (id INTEGER)",
       "this is a legacy JavaScript state database; run `kavri migrate legacy` instead of opening it as a store"},
      {"legacy at version 2", "CREATE TABLE effect_sql_migrations (id INTEGER); PRAGMA user_version = 2",
       "this is a legacy JavaScript state database; run `kavri migrate legacy` instead of opening it as a store"},
      {"legacy and newer", "CREATE TABLE effect_sql_migrations (id INTEGER); PRAGMA user_version = 9",
       "this is a legacy JavaScript state database; run `kavri migrate legacy` instead of opening it as a store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("kavri.sqlite");
    {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(raw, c.setup, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(raw);
    }
    auto store = open_store(path);
    ASSERT_FALSE(store);
    EXPECT_EQ(store_error_display(store.error()), c.message);
    // open_store refuses this file, so it is read back with a plain connection. An events table
    // would show that migration 1 had run.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'events'", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 0) << "no migration ran";
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
  }
  StoreError too_new(StoreSchemaTooNew{7, 2});
  EXPECT_EQ(too_new, StoreError(StoreSchemaTooNew{7, 2}));
}

TEST(OpenStore, SwitchesAnotherJournalModeToWal) {
  TempDir dir;
  std::string path = dir.file("kavri.sqlite");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  // Creating a table forces SQLite to write the file, so the store meets an existing database in
  // DELETE mode at version 0 rather than an empty path.
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode = DELETE; CREATE TABLE x (a)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  auto store = testing::open_or_die(path);
  EXPECT_EQ(testing::query_text(store, "PRAGMA journal_mode"), "wal");
}

TEST(OpenStore, BadPathsFailAsSqliteErrors) {
  TempDir dir;
  // The explicit length 8 keeps the embedded NUL and the text after it; without it the string
  // would end at "nul", an ordinary file name. The third name holds a byte that is not valid
  // UTF-8.
  const std::string cases[] = {
      dir.file("missing/kavri.sqlite"),
      dir.file(std::string("nul\0name", 8)),
      dir.file("bad\xff.sqlite"),
  };
  for (const auto& path : cases) {
    auto store = open_store(path);
    ASSERT_FALSE(store);
    EXPECT_TRUE(store.error().is<StoreSqlite>()) << store_error_display(store.error());
    EXPECT_TRUE(store_error_display(store.error()).starts_with("sqlite: "));
  }
  // A failed open must not create the absent parent directory either.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(OpenStore, FileColonNameIsAPlainFileNameNotAUri) {
  TempDir dir;
  // The name has to stay relative to begin with "file:", so the working directory is moved for the
  // open. It is restored before the first ASSERT, which could leave the test early.
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // As a URI this would open read-only and in memory; as a file name it is just odd text.
  auto store = open_store("file:state?mode=memory&immutable=1");
  std::filesystem::current_path(old);
  ASSERT_TRUE(store) << store_error_display(store.error());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "file:state?mode=memory&immutable=1"));
  // An in-memory database cannot use WAL, so this answer also shows that the store is backed by a
  // file.
  EXPECT_EQ(testing::query_text(*store, "PRAGMA journal_mode"), "wal");
}

}  // namespace
}  // namespace kavri::store
