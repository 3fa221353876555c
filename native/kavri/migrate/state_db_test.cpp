/*
 * Checks the state database reader against SQLite files that LegacyInstall builds and fills. Each
 * test opens such a file with open_legacy_database and compares what the readers return; errors
 * are compared through to_string, so their wording is under test too. Several tests change rows
 * with install.exec while the reader stays open, so a later read has to see the change.
 */
#include <gtest/gtest.h>

#include "kavri/migrate/legacy_install_test.hpp"
#include "kavri/migrate/state_db.hpp"

namespace kavri::migrate {
namespace {

using testing::LegacyInstall;

// Reduces a page to its sequence numbers, so that content and order are compared in one
// expectation.
std::vector<std::int64_t> sequences(const std::vector<LegacyEventRow>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.sequence);
  return out;
}

TEST(LegacyStateDatabase, RecognitionAndSchemaCheck) {
  struct Case {
    std::optional<std::int64_t> schema;
    bool migrations;
    std::string error;  // empty: opens
  };
  // 38 is the last version accepted and 39 the first refused. A migrations table without a version
  // counts as 0, and without the table even a low version such as 1 does not help.
  const Case cases[] = {
      {38, true, ""},
      {std::nullopt, true, ""},
      {39, true, "state database schema 39 is newer than the newest known schema 38"},
      {1, false, "state database is not a KavriCode state database (no effect_sql_migrations table)"},
  };
  for (const auto& c : cases) {
    LegacyInstall install;
    install.create_database(c.schema, c.migrations);
    install.close_database();
    auto db = open_legacy_database(install.db_path());
    if (c.error.empty()) {
      ASSERT_TRUE(db) << db.error().to_string();
      EXPECT_EQ(*read_legacy_schema_version(*db), c.schema.value_or(0));
    } else {
      ASSERT_FALSE(db);
      EXPECT_EQ(db.error().to_string(), c.error);
    }
  }
  LegacyInstall none;
  // A missing file fails inside SQLite, so the error is of the sqlite kind and not the one for a
  // foreign database.
  auto missing = open_legacy_database(none.db_path());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().to_string().starts_with("sqlite: ")) << missing.error().to_string();
  EXPECT_FALSE(fs::exists(none.db_path())) << "a read-only open never creates the file";
}

TEST(LegacyStateDatabase, CountsEveryTableOrFails) {
  LegacyInstall install;
  install.create_database();
  install.add_project(1, "p1");
  install.add_thread(2, "t1", "p1");
  install.add_auth_session("s1", "[]", "2999-01-01T00:00:00.000Z");
  auto db = open_legacy_database(install.db_path());
  ASSERT_TRUE(db);
  auto counts = count_legacy_tables(*db);
  ASSERT_TRUE(counts);
  // Index 0 is orchestration_events, where the project and the thread account for one event each;
  // index 13 is auth_sessions.
  EXPECT_EQ((*counts)[0], 2);
  EXPECT_EQ((*counts)[13], 1);
  // This is the last table in the list, so fourteen counts succeed before the failure and are
  // still not returned.
  install.exec("DROP TABLE auth_pairing_links");
  auto short_of_one = count_legacy_tables(*db);
  ASSERT_FALSE(short_of_one);
  EXPECT_NE(short_of_one.error().to_string().find("no such table: auth_pairing_links"), std::string::npos)
      << short_of_one.error().to_string();
}

TEST(LegacyStateDatabase, EventPagesFollowTheSequence) {
  LegacyInstall install;
  install.create_database();
  for (std::int64_t s : {1, 2, 5, 9}) install.add_project(s, "p" + std::to_string(s));
  auto db = open_legacy_database(install.db_path());
  ASSERT_TRUE(db);
  EXPECT_EQ(sequences(*read_legacy_events(*db, 0, 2)), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(sequences(*read_legacy_events(*db, 2, 2)), (std::vector<std::int64_t>{5, 9}));
  // A page past the last sequence is an empty success, not an error, which tells a paging caller
  // to stop.
  EXPECT_TRUE(read_legacy_events(*db, 9, 2)->empty());
  auto row = (*read_legacy_events(*db, 0, 1))[0];
  EXPECT_EQ(row.event_type, "project.created");
  EXPECT_FALSE(row.command_id);

  // Sequence 5 is the first row after 2. Its command id keeps the spaces around it for the check
  // further down, once the metadata is restored.
  install.exec("UPDATE orchestration_events SET command_id = ' c ', metadata_json = NULL WHERE sequence = 5");
  auto page = read_legacy_events(*db, 2, 10);
  ASSERT_FALSE(page) << "a required column holding NULL fails the page";
  install.exec("UPDATE orchestration_events SET metadata_json = '{}' WHERE sequence = 5");
  EXPECT_EQ((*read_legacy_events(*db, 2, 10))[0].command_id, " c ") << "texts come back as stored";
  // Text that is no number stays TEXT even in an integer column, where '3' would be converted. Row
  // 5 is valid again, so the failure comes from the second row of the page.
  install.exec("UPDATE orchestration_events SET stream_version = 'v3' WHERE sequence = 9");
  EXPECT_FALSE(read_legacy_events(*db, 2, 10)) << "a number stored as text is the wrong storage class";
}

TEST(LegacyStateDatabase, SessionsAndCursorsInTheirOrder) {
  LegacyInstall install;
  install.create_database();
  install.add_auth_session("s1", "[]", "2999-01-01T00:00:00.000Z", std::nullopt, std::nullopt);
  // Added in reverse, so insertion order cannot pass for the order by thread_id.
  install.add_provider_session("t2", "claude", std::nullopt);
  install.add_provider_session("t1", "codex", R"({"threadId":"x"})");
  auto db = open_legacy_database(install.db_path());
  ASSERT_TRUE(db);
  auto sessions = read_legacy_auth_sessions(*db);
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_FALSE((*sessions)[0].client_label);
  auto cursors = read_legacy_provider_sessions(*db);
  ASSERT_TRUE(cursors);
  ASSERT_EQ(cursors->size(), 2u);
  EXPECT_EQ((*cursors)[0].thread_id, "t1");
  // The device type is not optional in the row struct, so a NULL there fails the whole listing.
  install.exec("UPDATE auth_sessions SET client_device_type = NULL");
  EXPECT_FALSE(read_legacy_auth_sessions(*db));
}

}  // namespace
}  // namespace kavri::migrate
