/*
 * Checks the start-up import through what an operator and the server would see: the exact log
 * lines, the files on disk and the data served afterwards. Each case closes the fixture's database
 * before the import and captures the log around it, so a stray or missing line fails the test.
 */
#include <gtest/gtest.h>

#include "kavri/migrate/fake_host_test.hpp"
#include "kavri/migrate/legacy_install_test.hpp"
#include "kavri/migrate/startup.hpp"
#include "kavri/server/methods/streams/snapshots.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/support/log.hpp"

namespace kavri::migrate {
namespace {

using testing::FakeHost;
using testing::LegacyInstall;

TEST(LegacyImportAtStart, TheStartFindsTheImportedProjectsAndThreads) {
  LegacyInstall install;
  install.create_database();
  install.add_project(1, "p1");
  install.add_thread(2, "t1", "p1");
  install.add_thread(3, "t2", "p1");
  install.close_database();
  FakeHost host;
  {
    // The capture lives in its own block, so it ends before the server runtime opens and logs
    // anything of its own.
    support::log::Capture capture;
    import_legacy_install_at_start(install.root(), host);
    // Three events fit in one batch of 5000, so a single progress line follows the opening one.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "INFO kavri_desktop_lib::embedded: importing legacy install beside it events=3 "
                                   "legacy_running=false",
                                   "INFO kavri_desktop_lib::embedded: importing legacy events done=3 total=3"}));
  }
  // Opening the real runtime on the same folder proves that the imported store is one the server
  // can read, not just that a file exists.
  auto runtime = server::open_server_runtime(install.userdata());
  ASSERT_TRUE(runtime) << runtime.error().to_string();
  auto snapshot = server::streams::build_shell_snapshot_blocking(*runtime, false);
  ASSERT_EQ(snapshot.projects.size(), 1u);
  EXPECT_EQ(snapshot.projects[0].title, "Project");
  ASSERT_EQ(snapshot.threads.size(), 2u);
  EXPECT_EQ(snapshot.threads[0].title, "Thread t1");

  // A second start must return before it plans or logs anything.
  support::log::Capture later;
  import_legacy_install_at_start(install.root(), host);
  EXPECT_TRUE(later.lines().empty()) << "once the store exists nothing is pending";
}

TEST(LegacyImportAtStart, FailuresAreLoggedAndTheStartGoesOn) {
  struct Case {
    std::function<void(LegacyInstall&)> setup;
    std::string line;
  };
  // Both cases fail while planning: one schema is a step above the newest known, 38, and the other
  // database lacks its migrations table. Neither gets as far as the opening line.
  const Case cases[] = {
      {[](LegacyInstall& i) { i.create_database(39); },
       "ERROR kavri_desktop_lib::embedded: could not plan the legacy import; starting without it error=\"legacy "
       "database: state database schema 39 is newer than the newest known schema 38\""},
      {[](LegacyInstall& i) { i.create_database(1, false); },
       "ERROR kavri_desktop_lib::embedded: could not plan the legacy import; starting without it error=\"legacy "
       "database: state database is not a KavriCode state database (no effect_sql_migrations table)\""},
  };
  for (const auto& c : cases) {
    LegacyInstall install;
    c.setup(install);
    install.close_database();
    FakeHost host;
    support::log::Capture capture;
    import_legacy_install_at_start(install.root(), host);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
    // A failed plan must not leave an empty store, which could pass for a finished import.
    EXPECT_FALSE(fs::exists(install.userdata() / "kavri.sqlite"));
  }
  LegacyInstall broken;
  broken.create_database();
  broken.add_project(1, "p1");
  // The schema stays valid, so planning succeeds and the failure comes later, when the first event
  // is converted.
  broken.exec("UPDATE orchestration_events SET actor_kind = 'robot'");
  broken.close_database();
  FakeHost host;
  support::log::Capture capture;
  import_legacy_install_at_start(broken.root(), host);
  auto lines = capture.lines();
  // The opening line and the error. No progress line comes between them, because no batch was
  // stored.
  ASSERT_EQ(lines.size(), 2u);
  // Only the start of the message is compared, which leaves the converter's own wording free to
  // change.
  EXPECT_TRUE(lines[1].starts_with("ERROR kavri_desktop_lib::embedded: legacy import failed; starting without it "
                                   "error=\"event 1: event 1: "))
      << lines[1];
  EXPECT_FALSE(fs::exists(broken.userdata() / "kavri.sqlite")) << "no half-filled store";
  EXPECT_FALSE(fs::exists(broken.userdata() / "kavri.sqlite.importing"));
}

}  // namespace
}  // namespace kavri::migrate
