/*
 * Checks the pending test, the shebang probe and the full plan on generated installs. FakeHost
 * stands in for the process check: it answers with `alive` and records in `asked` the pids it was
 * asked about. Failure cases compare the start of the error text, which names the part that
 * failed.
 */
#include <gtest/gtest.h>

#include "kavri/migrate/fake_host_test.hpp"
#include "kavri/migrate/legacy_install_test.hpp"
#include "kavri/migrate/plan.hpp"

namespace kavri::migrate {
namespace {

using testing::FakeHost;
using testing::LegacyInstall;

TEST(LegacyImportPending, TwoFilesDecide) {
  LegacyInstall install;
  EXPECT_FALSE(is_legacy_import_pending(install.root()));
  // The path exists but is a directory. It has to be removed again before a file can be written
  // under the same name.
  fs::create_directories(install.db_path());
  EXPECT_FALSE(is_legacy_import_pending(install.root())) << "a directory is no database";
  fs::remove(install.db_path());
  install.write("userdata/state.sqlite", "x");
  EXPECT_TRUE(is_legacy_import_pending(install.root()));
  // Existence decides, not content, so an empty store already ends the pending state.
  install.write("userdata/kavri.sqlite", "");
  EXPECT_FALSE(is_legacy_import_pending(install.root())) << "a zero-byte store is a store";
}

TEST(LegacyImportPlan, ShebangOfTheLauncher) {
  LegacyInstall install;
  const auto launcher = install.root() / "bin" / "kavri";
  EXPECT_FALSE(starts_with_shebang(launcher));
  // A single byte is too short to be a shebang, even though it is the right first one.
  install.write("bin/kavri", "#");
  EXPECT_FALSE(starts_with_shebang(launcher));
  install.write("bin/kavri", "#!/bin/sh\nexec node x\n");
  EXPECT_TRUE(starts_with_shebang(launcher));
  // The literal is split because `E` is a hex digit and would be taken into the \x7f escape.
  install.write("bin/kavri", "\x7f" "ELF");
  EXPECT_FALSE(starts_with_shebang(launcher));
}

TEST(LegacyImportPlan, GathersTheFacts) {
  LegacyInstall install;
  // 38 is the newest schema accepted; the failure table below shows 39 being refused.
  install.create_database(38);
  install.add_project(1, "p1");
  install.add_thread(2, "t1", "p1");
  install.write("userdata/server-runtime.json",
                R"({"version":1,"pid":777,"port":1,"origin":"o","startedAt":"s"})");
  install.write("bin/kavri", "#!/bin/sh\n");
  install.write("runtime/node", "");
  // An unreadable receipt on purpose: the plan must still succeed, with previous_receipt empty.
  install.write("userdata/legacy-migration.json", "not json");
  FakeHost host;
  host.alive = true;
  auto plan = plan_legacy_import(install.root(), host);
  ASSERT_TRUE(plan) << plan.error().to_string();
  // One project event and one thread event make two.
  EXPECT_EQ(plan->legacy_events, 2);
  EXPECT_EQ(plan->source_schema, 38);
  EXPECT_EQ(plan->store_events, 0);
  EXPECT_FALSE(fs::exists(plan->store_path)) << "planning never creates the store";
  EXPECT_EQ(plan->store_path, install.userdata() / "kavri.sqlite");
  EXPECT_TRUE(plan->legacy_running);
  EXPECT_EQ(plan->legacy_pid, 777u);
  // The pid from the runtime file is asked about exactly once.
  EXPECT_EQ(host.asked, std::vector<std::uint32_t>{777});
  EXPECT_TRUE(plan->runtime_dir_present);
  EXPECT_TRUE(plan->launcher_is_script);
  EXPECT_FALSE(plan->previous_receipt);
}

TEST(LegacyImportPlan, FailuresNameTheirCause) {
  struct Case {
    std::function<void(LegacyInstall&)> setup;
    std::string error;
  };
  // Each setup breaks one thing: no database at all, a schema one too new, no migrations table,
  // one counted table dropped, and a state file cut off after its brace. The last shows that a
  // sound database does not help when the scan itself fails, which is reported as an io error.
  const Case cases[] = {
      {[](LegacyInstall&) {}, "no legacy install found"},
      {[](LegacyInstall& i) { i.create_database(39); },
       "legacy database: state database schema 39 is newer than the newest known schema 38"},
      {[](LegacyInstall& i) { i.create_database(1, false); },
       "legacy database: state database is not a KavriCode state database (no effect_sql_migrations table)"},
      {[](LegacyInstall& i) {
         i.create_database();
         i.exec("DROP TABLE projection_turns");
       },
       "legacy database: sqlite: no such table: projection_turns"},
      {[](LegacyInstall& i) {
         i.create_database();
         i.write("runtime/service-state.json", "{");
       },
       "io "},
  };
  for (const auto& c : cases) {
    LegacyInstall install;
    c.setup(install);
    // Closes the fixture's connection so that the planner works on the files alone. The first case
    // never opened one, and closing is then a no-op.
    install.close_database();
    FakeHost host;
    auto plan = plan_legacy_import(install.root(), host);
    ASSERT_FALSE(plan) << c.error;
    EXPECT_TRUE(plan.error().to_string().starts_with(c.error)) << plan.error().to_string();
    // A plan that fails must not have asked the host anything.
    EXPECT_TRUE(host.asked.empty());
  }
}

}  // namespace
}  // namespace kavri::migrate
