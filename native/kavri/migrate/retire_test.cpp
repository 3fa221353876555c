#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "kavri/migrate/legacy_install_test.hpp"
#include "kavri/migrate/plan.hpp"
#include "kavri/migrate/receipt.hpp"
#include "kavri/migrate/run.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/store/store/event_store.hpp"

extern char** environ;

namespace kavri::migrate {
namespace {

using testing::LegacyInstall;
using testing::read_text;

// `systemctl` on PATH is a script that records its arguments and exits with the code in SYSTEMCTL_EXIT;
// a "stop" ends the process whose pid is in SYSTEMCTL_STOPS.
class ScriptedSystemctl {
 public:
  explicit ScriptedSystemctl(const fs::path& dir) : dir_(dir), log_(dir / "systemctl.log") {
    testing::write_text(dir / "systemctl",
                        "#!/bin/sh\n"
                        "echo \"$*\" >> '" + log_.string() + "'\n"
                        "if [ \"$2\" = stop ] && [ -n \"$SYSTEMCTL_STOPS\" ]; then kill \"$SYSTEMCTL_STOPS\"; fi\n"
                        "exit ${SYSTEMCTL_EXIT:-0}\n");
    fs::permissions(dir / "systemctl", fs::perms::owner_all);
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    ::setenv("PATH", (dir.string() + ":" + old_path_).c_str(), 1);
  }
  ~ScriptedSystemctl() {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("SYSTEMCTL_EXIT");
    ::unsetenv("SYSTEMCTL_STOPS");
  }
  std::string calls() const { return read_text(log_); }

 private:
  fs::path dir_;
  fs::path log_;
  std::string old_path_;
};

// The old server, played by `sleep`; reaped by its own thread, so its end is seen at once.
class OldServer {
 public:
  OldServer() {
    char program[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) std::abort();
    reaper_ = std::thread([pid = pid_] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    });
  }
  ~OldServer() {
    ::kill(pid_, SIGKILL);
    reaper_.join();
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_ = 0;
  std::thread reaper_;
};

// HOME points into the install's folder for one check and is put back after it.
class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    if (old_)
      ::setenv("HOME", old_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

 private:
  std::optional<std::string> old_;
};

void prepare(LegacyInstall& install, const OldServer& server, const fs::path& unit) {
  install.create_database();
  install.add_project(1, "p1");
  install.close_database();
  install.write("userdata/server-runtime.json", R"({"version":1,"pid":)" + std::to_string(server.pid()) +
                                                    R"(,"port":1,"origin":"o","startedAt":"s"})");
  install.write("runtime/service-state.json", R"({"protocol":1,"activeVersion":"0.9.1"})");
  install.write("runtime/node", "n");
  install.write("bin/kavri", "#!/bin/sh\n");
  testing::write_text(unit, "ExecStart=/x/runtime/node /x/runtime/service-launcher.mjs\n");
}

TEST(LegacyRetirement, ARunningServerIsRefusedWithoutStopService) {
  LegacyInstall install;
  OldServer server;
  const auto home = install.root() / "home";
  ScopedHome scoped_home(home);
  const auto unit = home / ".config/systemd/user/kavricode.service";
  prepare(install, server, unit);
  SystemLegacyHost host;
  auto refused = run_legacy_import(install.root(), {.keep_legacy_install = false}, host, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "the legacy server (pid " + std::to_string(server.pid()) +
                                             ") is still running; stop it first (`systemctl --user stop "
                                             "kavricode.service`) or pass --stop-service");
  EXPECT_FALSE(fs::exists(install.userdata() / "legacy-staging")) << "refused before anything is copied";
}

TEST(LegacyRetirement, StopServiceStopsWaitsAndRetires) {
  LegacyInstall install;
  OldServer server;
  const auto home = install.root() / "home";
  ScopedHome scoped_home(home);
  const auto unit = home / ".config/systemd/user/kavricode.service";
  prepare(install, server, unit);
  ScriptedSystemctl systemctl(install.root() / "tools");
  ::setenv("SYSTEMCTL_STOPS", std::to_string(server.pid()).c_str(), 1);
  SystemLegacyHost host;
  auto receipt = run_legacy_import(install.root(), {.keep_legacy_install = false, .stop_service = true}, host, {});
  ASSERT_TRUE(receipt) << receipt.error().to_string();
  EXPECT_EQ(systemctl.calls(),
            "--user stop kavricode.service\n--user disable kavricode.service\n--user daemon-reload\n");
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_TRUE(receipt->decommissioned);
  EXPECT_EQ(receipt->legacy_backup, display_path(install.userdata() / "legacy-backup"));
  EXPECT_EQ(receipt->source_version, "0.9.1");
  EXPECT_TRUE(fs::exists(install.userdata() / "legacy-backup" / "state.sqlite"));
  EXPECT_FALSE(fs::exists(install.db_path()));
  EXPECT_FALSE(fs::exists(install.root() / "runtime"));
  EXPECT_FALSE(fs::exists(install.root() / "bin" / "kavri"));
  EXPECT_FALSE(fs::exists(install.userdata() / "server-runtime.json"));
  EXPECT_TRUE(fs::is_regular_file(install.userdata() / "kavri.sqlite"));
}

TEST(LegacyRetirement, AFailingStopIsTheDecommissionError) {
  LegacyInstall install;
  OldServer server;
  const auto home = install.root() / "home";
  ScopedHome scoped_home(home);
  const auto unit = home / ".config/systemd/user/kavricode.service";
  prepare(install, server, unit);
  ScriptedSystemctl systemctl(install.root() / "tools");
  ::setenv("SYSTEMCTL_EXIT", "5", 1);
  SystemLegacyHost host;
  auto failed = run_legacy_import(install.root(), {.keep_legacy_install = false, .stop_service = true}, host, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "decommission: systemctl --user stop kavricode.service failed with exit code: 5");
  EXPECT_EQ(systemctl.calls(), "--user stop kavricode.service\n") << "disable never runs after a failed stop";
  EXPECT_TRUE(fs::exists(unit));
}

// A retirement stopped part way (a failure put in its way stands for a crash at that point) never leaves the
// history in neither place: before the new store is in place the old database stays and the import is
// offered again; after, the store holds every event.
TEST(LegacyRetirement, AStopAtAnyStepLeavesTheOldDatabaseOrTheNewStore) {
  struct Case {
    const char* name;
    void (*obstruct)(const LegacyInstall&);
    bool store_in_place;
  };
  const Case cases[] = {
      // The store cannot be renamed into place: a folder with something in it sits there.
      {"store rename", [](const LegacyInstall& i) { testing::write_text(i.userdata() / "kavri.sqlite" / "x", "x"); },
       false},
      // The old database cannot be moved: a file sits where the backup folder goes.
      {"backup folder", [](const LegacyInstall& i) { testing::write_text(i.userdata() / "legacy-backup", "x"); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LegacyInstall install;
    OldServer server;
    const auto home = install.root() / "home";
    ScopedHome scoped_home(home);
    const auto unit = home / ".config/systemd/user/kavricode.service";
    prepare(install, server, unit);
    c.obstruct(install);
    ScriptedSystemctl systemctl(install.root() / "tools");
    ::setenv("SYSTEMCTL_STOPS", std::to_string(server.pid()).c_str(), 1);
    SystemLegacyHost host;
    auto failed = run_legacy_import(install.root(), {.keep_legacy_install = false, .stop_service = true}, host, {});
    ASSERT_FALSE(failed);

    EXPECT_TRUE(fs::is_regular_file(install.db_path())) << "the old database is where it was";
    EXPECT_FALSE(fs::exists(install.userdata() / "legacy-backup" / "state.sqlite"));
    EXPECT_FALSE(fs::exists(install.userdata() / "kavri.sqlite.importing"));
    EXPECT_EQ(fs::is_regular_file(install.userdata() / "kavri.sqlite"), c.store_in_place);
    EXPECT_EQ(is_legacy_import_pending(install.root()), !c.store_in_place);
    auto receipt = read_legacy_receipt(install.userdata());
    if (c.store_in_place) {
      auto store = store::open_store((install.userdata() / "kavri.sqlite").string());
      ASSERT_TRUE(store);
      auto count = store::count_events(*store);
      ASSERT_TRUE(count);
      EXPECT_EQ(*count, 1) << "the project's event is in the new store";
      ASSERT_TRUE(receipt.has_value());
      EXPECT_FALSE(receipt->decommissioned);
      EXPECT_EQ(receipt->legacy_backup, std::nullopt);
    } else {
      EXPECT_FALSE(receipt.has_value()) << "no receipt without a store";
    }
  }
}

}  // namespace
}  // namespace kavri::migrate
