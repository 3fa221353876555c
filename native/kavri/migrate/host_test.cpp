/*
 * Checks how the launcher is recognised, which way the server gate goes, and how liveness is
 * answered for a real process. The gate cases use a scripted host and a clock that moves only when
 * slept on, so 20 seconds of waiting pass at once and the sleeps can be counted exactly. Only the
 * last test starts a child process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "kavri/migrate/fake_host_test.hpp"
#include "kavri/migrate/host.hpp"
#include "kavri/migrate/legacy_install_test.hpp"

extern char** environ;

namespace kavri::migrate {
namespace {

using testing::FakeClock;
using testing::FakeHost;
using testing::LegacyInstall;

TEST(LegacyLauncher, UnitFileLines) {
  struct Case {
    std::string text;
    bool launcher;
  };
  // The refused rows differ from accepted ones in one point each: a blank before `=`, a lower-case
  // key, a comment sign, or a marker that stands on another line.
  const Case cases[] = {
      {"[Service]\n  ExecStart=/home/u/.kavricode/runtime/node /home/u/.kavricode/runtime/service-launcher.mjs\n",
       true},
      {"[Service]\r\nExecStart=/usr/bin/kavri service run\r\n", true},
      {"ExecStart=C:\\x\\runtime\\node.exe\n", true},
      {"ExecStart =/x/runtime/service-launcher.mjs\n", false},
      {"execstart=/x/runtime/service-launcher.mjs\n", false},
      {"#ExecStart=/x/runtime/service-launcher.mjs\n", false},
      {"ExecStart=/usr/bin/kavri serve\nDescription=service-launcher\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(unit_starts_js_launcher(c.text), c.launcher) << c.text;
}

TEST(LegacyLauncher, TreeRecognition) {
  LegacyInstall install;
  // A `runtime` directory alone is not enough.
  install.write("runtime/unrelated.txt", "x");
  EXPECT_FALSE(is_js_launcher_tree(install.root(), {"1.10.0", "1.9.0"}));
  fs::create_directories(install.root() / "runtime/versions/1.9.0/node_modules/kavricode");
  EXPECT_TRUE(is_js_launcher_tree(install.root(), {"1.10.0", "1.9.0"}));
  // Only the version names handed in are looked up; 1.9.0 is on disk but not in this list.
  EXPECT_FALSE(is_js_launcher_tree(install.root(), {"1.10.0"}));
  // Presence counts, not content: an empty `node` is enough, even with no versions.
  install.write("runtime/node", "");
  EXPECT_TRUE(is_js_launcher_tree(install.root(), {}));
}

TEST(LegacyServerGate, PassesDecommissionsWaitsOrRefuses) {
  const fs::path unit = "/u/kavricode.service";
  {
    FakeHost host;
    host.alive = true;
    FakeClock clock;
    // The values are, in order: running, pid, unit, keep the install, stop the service.
    EXPECT_TRUE(ensure_legacy_server_stopped({true, 12, unit, true, true}, host, clock)) << "a kept install";
    EXPECT_TRUE(ensure_legacy_server_stopped({false, 12, unit, false, true}, host, clock)) << "nothing running";
    // The host would have answered alive, so passing without a question shows that both cases
    // return before the pid check.
    EXPECT_TRUE(host.asked.empty());
  }
  {
    FakeHost host;
    host.alive = true;
    FakeClock clock;
    auto refused = ensure_legacy_server_stopped({true, 12, std::nullopt, false, true}, host, clock);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              "the legacy server (pid 12) is still running; stop it first (`systemctl --user stop "
              "kavricode.service`) or pass --stop-service");
    EXPECT_EQ(clock.sleeps, 0) << "no unit: no wait";
  }
  {
    FakeHost host;
    // Each of the four true answers is followed by a sleep, 4 × 250 ms, and the false one ends the
    // loop. The queue is then empty, so the final check falls back to `alive`, which is false.
    host.answers = {true, true, true, true, false};  // ends after a second of polling
    FakeClock clock;
    EXPECT_TRUE(ensure_legacy_server_stopped({true, 12, unit, false, true}, host, clock));
    EXPECT_EQ(host.decommissioned, std::vector<fs::path>{unit});
    EXPECT_EQ(clock.sleeps, 4);
    EXPECT_EQ(host.asked.size(), 6u) << "one more check once it is seen gone";
  }
  {
    FakeHost host;
    host.alive = true;
    FakeClock clock;
    auto timed_out = ensure_legacy_server_stopped({true, 12, unit, false, true}, host, clock);
    ASSERT_FALSE(timed_out);
    EXPECT_TRUE(timed_out.error().as<LegacyServerRunning>());
    // The clock starts at zero and each sleep adds 250 ms, so the 80th reaches the deadline of
    // 20,000 ms.
    EXPECT_EQ(clock.sleeps, 80) << "20 s in 250 ms steps";
  }
  {
    FakeHost host;
    host.alive = true;
    // The process also stays alive here, yet the error is the decommission's: the gate returns
    // before it asks about the pid.
    host.decommission_failure = "systemctl --user stop kavricode.service failed with exit code: 5";
    FakeClock clock;
    auto failed = ensure_legacy_server_stopped({true, 12, unit, false, true}, host, clock);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "decommission: systemctl --user stop kavricode.service failed with exit code: 5");
  }
}

// A running program played by `sleep`, reaped by a thread of its own so that its end is seen at once.
class SleepingChild {
 public:
  explicit SleepingChild(const char* seconds) {
    char program[] = "sleep";
    std::string arg = seconds;
    char* argv[] = {program, arg.data(), nullptr};
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) std::abort();
    // An ended child stays a zombie until it is waited for, and kill(pid, 0) still succeeds on a
    // zombie. The pid is captured by value, so the thread does not touch the object.
    reaper_ = std::thread([pid = pid_] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    });
  }
  ~SleepingChild() {
    ::kill(pid_, SIGKILL);
    reaper_.join();
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // Once the join returns the child has been reaped, so the caller can expect the pid to be gone.
  void end() {
    ::kill(pid_, SIGTERM);
    reaper_.join();
    // Leaves a joinable thread behind, because the destructor joins without asking and joining a
    // finished thread object would throw.
    reaper_ = std::thread([] {});
  }

 private:
  pid_t pid_ = 0;
  std::thread reaper_;
};

TEST(SystemLegacyHost, LivenessOfARealProcess) {
  SystemLegacyHost host;
  SleepingChild child("30");
  EXPECT_TRUE(host.is_process_alive(child.pid()));
  child.end();
  EXPECT_FALSE(host.is_process_alive(child.pid()));
  EXPECT_TRUE(host.is_process_alive(0)) << "no check can be made for pid 0";
}

}  // namespace
}  // namespace kavri::migrate
