#include <gtest/gtest.h>

#include "kavri/migrate/fake_host_test.hpp"
#include "kavri/migrate/legacy_install_test.hpp"
#include "kavri/migrate/receipt.hpp"
#include "kavri/migrate/reclaim.hpp"
#include "kavri/migrate/startup.hpp"
#include "kavri/support/log.hpp"

namespace kavri::migrate {
namespace {

using testing::FakeHost;
using testing::LegacyInstall;

constexpr std::string_view kStale = R"({"version":1,"pid":31337,"port":1,"origin":"o","startedAt":"s"})";

void imported_here(LegacyInstall& install) {
  Receipt r;
  r.migrated_at = "2025-01-01T00:00:00.000Z";
  ASSERT_TRUE(write_private_file(install.userdata() / kReceiptFileName, receipt_text(r)));
  install.write("userdata/kavri.sqlite", "");
}

void launcher_tree(LegacyInstall& install) {
  install.write("runtime/service-launcher.mjs", std::string(1000, 'a'));
  install.write("runtime/node", std::string(24, 'n'));
  install.write("runtime/versions/1.2.0/node_modules/kavricode/index.js", std::string(256, 'i'));
  install.write("bin/kavri", "#!/bin/sh\n");
  install.write("userdata/server-runtime.json", kStale);
}

TEST(ByteSizes, OneDecimalTiesToEven) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 B"},          {1023, "1023 B"},         {1024, "1.0 KiB"},
      {1280, "1.2 KiB"},   {1536, "1.5 KiB"},        {1792, "1.8 KiB"},
      {1048575, "1024.0 KiB"}, {1048576, "1.0 MiB"}, {1ull << 60, "1048576.0 TiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

TEST(LegacyReclaim, RemovesTheLeftoversOfAnImportedInstall) {
  LegacyInstall install;
  launcher_tree(install);
  imported_here(install);
  const auto outside = install.root() / "outside";
  install.write("outside/keep.txt", std::string(5000, 'k'));
  fs::create_directory_symlink(outside, install.root() / "runtime" / "link");
  install.write("runtime/readonly", std::string(20, 'r'));
  fs::permissions(install.root() / "runtime" / "readonly", fs::perms::owner_read);
  FakeHost host;
  auto plan = plan_legacy_reclaim(install.root(), host, std::nullopt);
  EXPECT_TRUE(plan.blockers.empty()) << plan.blockers[0];
  EXPECT_EQ(plan.versions, std::vector<std::string>{"1.2.0"});
  EXPECT_EQ(plan.runtime_bytes, 1300u) << "the link counts nothing";
  auto report = execute_legacy_reclaim(plan);
  EXPECT_TRUE(report.failures.empty()) << report.failures[0];
  EXPECT_EQ(report.freed_bytes, 1300u);
  EXPECT_FALSE(fs::exists(install.root() / "runtime"));
  EXPECT_FALSE(fs::exists(install.root() / "bin" / "kavri"));
  EXPECT_FALSE(fs::exists(install.userdata() / "server-runtime.json"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "a link is never followed";
}

TEST(LegacyReclaim, BlockersKeepEverything) {
  struct Case {
    std::string name;
    std::function<void(LegacyInstall&, FakeHost&)> setup;
    std::string blocker;
    std::string size;
  };
  const Case cases[] = {
      {"unrelated runtime", [](LegacyInstall& i, FakeHost&) { i.write("runtime/notes.txt", "x"); },
       "runtime is not the JavaScript launcher's tree (no service-launcher.mjs, node, or "
       "versions/*/node_modules/kavricode); leaving it alone",
       "0 B"},
      {"running server",
       [](LegacyInstall& i, FakeHost& h) {
         launcher_tree(i);
         imported_here(i);
         h.alive = true;
       },
       "a legacy server is still running (pid 31337); stop it first", "1.2 KiB"},
      {"no receipt: runtime/node alone is not ours to delete",
       [](LegacyInstall& i, FakeHost&) {
         i.write("runtime/node", "n");
         i.write("userdata/kavri.sqlite", "");
       },
       "legacy-migration.json is missing; no import happened here, so the earlier install is left alone", "1 B"},
      {"not imported yet",
       [](LegacyInstall& i, FakeHost&) {
         launcher_tree(i);
         imported_here(i);
         fs::remove(i.userdata() / "kavri.sqlite");
         i.write("userdata/state.sqlite", "db");
       },
       "has not been imported into the native store yet; run `kavri migrate legacy` first", "1.2 KiB"},
  };
  for (const auto& c : cases) {
    LegacyInstall install;
    FakeHost host;
    c.setup(install, host);
    support::log::Capture capture;
    reclaim_legacy_runtime_at_start(install.userdata(), host);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_TRUE(lines[0].starts_with("INFO kavri_desktop_lib::embedded: legacy runtime left in place size=")) << lines[0];
    EXPECT_NE(lines[0].find("size=\"" + c.size + "\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.blocker), std::string::npos) << c.name << ": " << lines[0];
    EXPECT_TRUE(fs::exists(install.root() / "runtime")) << c.name;
  }
}

TEST(LegacyReclaim, UnitThatStillStartsTheLauncherBlocks) {
  LegacyInstall install;
  launcher_tree(install);
  imported_here(install);
  install.write("home/kavricode.service", "ExecStart=/x/runtime/node /x/runtime/service-launcher.mjs\n");
  FakeHost host;
  auto plan = plan_legacy_reclaim(install.root(), host, install.root() / "home" / "kavricode.service");
  ASSERT_EQ(plan.blockers.size(), 1u);
  EXPECT_NE(plan.blockers[0].find("still starts the JavaScript launcher; install the native service (`kavri service "
                                  "install`) first"),
            std::string::npos);
  EXPECT_TRUE(execute_legacy_reclaim(plan).failures.empty());
  EXPECT_TRUE(fs::exists(install.root() / "bin" / "kavri"));
}

TEST(LegacyReclaim, AFreshInstallLogsNothingAndANativeLauncherStays) {
  LegacyInstall install;
  install.write("bin/kavri", "\x7f" "ELF....");
  FakeHost host;
  support::log::Capture capture;
  reclaim_legacy_runtime_at_start(install.userdata(), host);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_TRUE(fs::exists(install.root() / "bin" / "kavri"));
}

TEST(LegacyReclaim, TheReclaimedLine) {
  LegacyInstall install;
  launcher_tree(install);
  imported_here(install);
  FakeHost host;
  support::log::Capture capture;
  reclaim_legacy_runtime_at_start(install.userdata(), host);
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "INFO kavri_desktop_lib::embedded: reclaimed the retired JavaScript runtime freed=\"1.2 KiB\" "
            "versions=\"[\\\"1.2.0\\\"]\" failures=[]");
}

}  // namespace
}  // namespace kavri::migrate
