/*
 * Runs whole imports on a temporary old install with a fake host and then checks the receipt, the
 * files left on disk and the reopened store. The run helper closes the fixture's database first,
 * so most cases read a database at rest; the last one calls run_legacy_import directly to keep the
 * writer's connection open. Expected counts rest on the fixture's numbering, where each project or
 * thread is one event.
 */
#include <gtest/gtest.h>

#include "kavri/migrate/fake_host_test.hpp"
#include "kavri/migrate/legacy_install_test.hpp"
#include "kavri/migrate/plan.hpp"
#include "kavri/migrate/run.hpp"
#include "kavri/store/store/reads.hpp"

namespace kavri::migrate {
namespace {

using testing::FakeHost;
using testing::LegacyInstall;
using testing::mode_of;
using testing::read_text;
using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The project takes sequence 1 and the threads start at 2, so n threads give n + 1 events. One
// transaction around them all spares a commit for each row, which matters at 10,000.
void add_threads(LegacyInstall& install, int threads) {
  install.exec("BEGIN");
  install.add_project(1, "p1");
  for (int i = 0; i < threads; ++i) install.add_thread(2 + i, "t" + std::to_string(i), "p1");
  install.exec("COMMIT");
}

// Each call gets a new FakeHost. Without options the old install is kept, and with a null progress
// the callback does nothing.
MigrateResult<Receipt> run(LegacyInstall& install, Progress* progress = nullptr, LegacyImportOptions options = {}) {
  install.close_database();
  FakeHost host;
  ImportProgress report = [progress](std::uint64_t done, std::uint64_t total) {
    if (progress) progress->emplace_back(done, total);
  };
  return run_legacy_import(install.root(), options, host, report);
}

TEST(LegacyImportRun, BatchesReportProgressOncePerFlush) {
  struct Case {
    int events;
    Progress expected;
  };
  // A total that is an exact multiple of the batch must end without an extra call, while 5001
  // needs a second call for the single event left over.
  const Case cases[] = {
      {10'000, {{5000, 10000}, {10000, 10000}}},
      {5001, {{5000, 5001}, {5001, 5001}}},
      {1, {{1, 1}}},
  };
  for (const auto& c : cases) {
    LegacyInstall install;
    install.create_database();
    // One less than the wanted total, because add_threads also adds the project.
    add_threads(install, c.events - 1);
    Progress progress;
    auto receipt = run(install, &progress, {.batch_size = 5000});
    ASSERT_TRUE(receipt) << receipt.error().to_string();
    EXPECT_EQ(progress, c.expected) << c.events;
    EXPECT_EQ(receipt->events_imported, static_cast<std::uint64_t>(c.events));
    // The head equals the event count because the store was empty before the import.
    EXPECT_EQ(receipt->head_sequence, static_cast<std::uint64_t>(c.events));
  }
}

TEST(LegacyImportRun, AnEmptyInstallLeavesAnEmptyStoreAndBothFiles) {
  LegacyInstall install;
  install.create_database(12);
  install.write("runtime/service-state.json", R"({"protocol":1,"activeVersion":"0.4.2"})");
  Progress progress;
  auto receipt = run(install, &progress);
  ASSERT_TRUE(receipt) << receipt.error().to_string();
  // With no events there is no batch to flush, so the callback must not run even once.
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(receipt->events_imported, 0u);
  EXPECT_EQ(receipt->head_sequence, 0u);
  EXPECT_EQ(receipt->source_schema, 12);
  EXPECT_EQ(receipt->source_version, "0.4.2");
  EXPECT_EQ(read_text(install.userdata() / "legacy-auth-sessions.json"), "[]");
  const auto receipt_path = install.userdata() / "legacy-migration.json";
  const auto text = read_text(receipt_path);
  // Pins the receipt's tail: the backup stays null when the install is kept, and the text ends at
  // the brace without a newline.
  EXPECT_NE(text.find("\n  \"legacyBackup\": null,\n  \"decommissioned\": false\n}"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(mode_of(receipt_path), 0600u);
  EXPECT_EQ(mode_of(install.userdata() / "legacy-auth-sessions.json"), 0600u);
  EXPECT_TRUE(fs::is_regular_file(install.userdata() / "kavri.sqlite"));
  // Neither the temporary store nor the staging folder may outlive a successful import.
  EXPECT_FALSE(fs::exists(install.userdata() / "kavri.sqlite.importing"));
  EXPECT_FALSE(fs::exists(install.userdata() / "legacy-staging"));
  EXPECT_FALSE(is_legacy_import_pending(install.root()));
  EXPECT_TRUE(fs::exists(install.db_path())) << "the earlier install is kept";

  auto store = store::open_store((install.userdata() / "kavri.sqlite").string());
  ASSERT_TRUE(store);
  EXPECT_EQ(*store::read_meta(*store, "legacy.imported_from"), display_path(install.db_path()));
  EXPECT_EQ(*store::read_meta(*store, "legacy.source_schema"), "12");
}

TEST(LegacyImportRun, ProviderCursors) {
  LegacyInstall install;
  install.create_database();
  install.add_provider_session("t1", "claude", R"({"resume":"r1","resumeSessionAt":"m9"})");
  install.add_provider_session("t2", "codex", R"({"threadId":"th2"})");
  // The same shape as t2 but under another provider, so its "threadId" must not be used.
  install.add_provider_session("t3", "claude", R"({"threadId":"th3"})");
  // A non-string "resume" hides the usable "sessionId" behind it, so the row is skipped.
  install.add_provider_session("t4", "claude", R"({"resume":5,"sessionId":"s4"})");
  install.add_provider_session("t5", "claude", "not json");
  install.add_provider_session("t6", "claude", R"("s6")");
  install.add_provider_session("t7", "claude", std::nullopt);
  // An empty identifier is still a string and is kept, while the numeric resume point is dropped.
  install.add_provider_session("t8", "claude", R"({"sessionId":"","resumeSessionAt":7})");
  auto receipt = run(install);
  ASSERT_TRUE(receipt) << receipt.error().to_string();
  // Only t1, t2 and t8 yield a cursor.
  EXPECT_EQ(receipt->provider_cursors_imported, 3u);
  auto store = store::open_store((install.userdata() / "kavri.sqlite").string());
  ASSERT_TRUE(store);
  auto t1 = *store::read_provider_session(*store, "t1");
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->provider_session_id, "r1");
  EXPECT_EQ(t1->resume_at, "m9");
  EXPECT_EQ(t1->updated_at, "2024-02-02T00:00:00.000Z");
  EXPECT_EQ((*store::read_provider_session(*store, "t2"))->provider_session_id, "th2");
  for (const char* skipped : {"t3", "t4", "t5", "t6", "t7"})
    EXPECT_FALSE(*store::read_provider_session(*store, skipped)) << skipped;
  auto t8 = *store::read_provider_session(*store, "t8");
  ASSERT_TRUE(t8);
  EXPECT_EQ(t8->provider_session_id, "");
  EXPECT_FALSE(t8->resume_at);
}

TEST(LegacyImportRun, AFailedImportLeavesNoStoreBehind) {
  LegacyInstall install;
  install.create_database();
  add_threads(install, 5);
  // The capital letter makes the kind unknown to the converter. With 6 valid events before it and
  // a batch of 2, three batches are already stored when this row fails, so the checks below prove
  // that a part-filled store is thrown away.
  install.add_event(9, "Thread", "t9", "thread.deleted", R"({"threadId":"t9","deletedAt":"d"})");
  auto receipt = run(install, nullptr, {.batch_size = 2});
  ASSERT_FALSE(receipt);
  // The sequence shows twice because the import error names the row and wraps a converter message
  // that names it too.
  EXPECT_EQ(receipt.error().to_string(), "event 9: event 9: unknown aggregate_kind \"Thread\"");
  EXPECT_FALSE(fs::exists(install.userdata() / "kavri.sqlite"));
  EXPECT_FALSE(fs::exists(install.userdata() / "kavri.sqlite.importing"));
  EXPECT_FALSE(fs::exists(install.userdata() / "legacy-migration.json"));
  EXPECT_TRUE(is_legacy_import_pending(install.root())) << "the next start offers the import again";
}

TEST(LegacyImportRun, AStoreThatHoldsEventsKeepsThemAndSkipsKnownIds) {
  LegacyInstall install;
  install.create_database();
  add_threads(install, 3);
  ASSERT_TRUE(run(install));
  fs::remove(install.userdata() / "legacy-migration.json");
  Progress progress;
  auto again = run(install, &progress);
  ASSERT_TRUE(again) << again.error().to_string();
  // The second run starts its count at the 4 events stored by the first and adds none.
  EXPECT_EQ(again->events_imported, 4u) << "the events already there are counted once";
  // The batch is still sent to the store, so progress is reported once although nothing new was
  // added.
  EXPECT_EQ(progress, (Progress{{4, 4}}));
}

TEST(LegacyImportRun, StagedCopyIsTakenWhileTheOldServerWrites) {
  // The old server keeps its database open in WAL mode with rows only in the log: the copy still sees them.
  LegacyInstall install;
  install.create_database();
  install.exec("PRAGMA journal_mode=WAL");
  // Turning off automatic checkpoints keeps the new rows in the log and out of the main file.
  install.exec("PRAGMA wal_autocheckpoint=0");
  add_threads(install, 2);
  ASSERT_TRUE(fs::exists(install.db_path().string() + "-wal"));
  FakeHost host;
  // The run helper would close the database, and closing the last connection folds the log into
  // the main file. The empty progress function also checks that reporting is optional.
  auto receipt = run_legacy_import(install.root(), {}, host, {});
  ASSERT_TRUE(receipt) << receipt.error().to_string();
  EXPECT_EQ(receipt->events_imported, 3u);
}

}  // namespace
}  // namespace kavri::migrate
