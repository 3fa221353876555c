// The four telemetry methods through the method table, on this machine's /proc, with a real child tree of
// the test process (which is the "server" here).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/telemetry/sampler.hpp"
#include "kavri/server/telemetry/testing/fake_process_table.hpp"

extern char** environ;

namespace kavri::server::telemetry {
namespace {

using methods::testing::MethodsTestState;

// A program started in a process group of its own, killed with everything it started when the test ends.
class ChildGroup {
 public:
  explicit ChildGroup(std::vector<std::string> argv) {
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid_, raw[0], nullptr, &attr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~ChildGroup() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A loopback port that takes connections into its backlog and never answers: a fetch against it waits.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

const support::Json* find_process(const support::Json& snapshot, std::uint32_t pid) {
  for (const auto& p : snapshot["processes"]) {
    if (p["identity"]["pid"] == pid) return &p;
  }
  return nullptr;
}

// Samples until `ready` holds for the snapshot (the children need a moment to start theirs), at most 10 s.
template <class Ready>
support::Json sample_until(MethodsTestState& t, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto answer = t.call("server.retryResourceTelemetry", "{}");
    if (!answer) return support::Json();
    if (ready((*answer)["snapshot"]) || std::chrono::steady_clock::now() > deadline) return std::move(*answer);
  }
}

TEST(TelemetryMethods, RetryListsTheRealChildTreeInPreOrderWithCredentialsMasked) {
  MethodsTestState t;
  SilentListener listener;
  ChildGroup shell({"sh", "-c", "sleep 30 & sleep 30"});
  const std::string url = "https://u:pw@127.0.0.1:" + std::to_string(listener.port()) + "/r.git";
  ChildGroup git({"git", "-c", "http.sslVerify=false", "ls-remote", url});
  ASSERT_GT(shell.pid(), 0);
  ASSERT_GT(git.pid(), 0);
  const auto shell_pid = static_cast<std::uint32_t>(shell.pid());
  const auto git_pid = static_cast<std::uint32_t>(git.pid());

  auto live = t.state()->telemetry.live_tx->subscribe();
  // Ready once the shell's child has become a sleeping `sleep` (not a fork still on its way to exec) and git has
  // started its https helper.
  const support::Json answer = sample_until(t, [&](const support::Json& s) {
    const auto* sh = find_process(s, shell_pid);
    const auto* g = find_process(s, git_pid);
    if (!sh || !g || (*sh)["childPids"].empty() || (*g)["childPids"].empty()) return false;
    const auto* grandchild = find_process(s, (*sh)["childPids"][0].get<std::uint32_t>());
    return grandchild && (*grandchild)["name"] == "sleep" && (*grandchild)["status"] == "Sleep";
  });
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer["accepted"], true);
  const support::Json& snapshot = answer["snapshot"];

  // Server first, then each subtree right after its root, children by ascending pid.
  const auto& processes = snapshot["processes"];
  ASSERT_GE(processes.size(), 5u);
  EXPECT_EQ(processes[0]["identity"]["pid"], static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(processes[0]["depth"], 0);
  EXPECT_EQ(processes[0]["category"], "server");
  std::vector<std::uint32_t> expected_order;
  std::vector<std::uint32_t> stack{static_cast<std::uint32_t>(::getpid())};
  while (!stack.empty()) {
    const std::uint32_t pid = stack.back();
    stack.pop_back();
    expected_order.push_back(pid);
    const auto* p = find_process(snapshot, pid);
    ASSERT_NE(p, nullptr);
    const auto& kids = (*p)["childPids"];
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(k->get<std::uint32_t>());
  }
  std::vector<std::uint32_t> order;
  for (const auto& p : processes) order.push_back(p["identity"]["pid"].get<std::uint32_t>());
  EXPECT_EQ(order, expected_order);
  const auto* sh = find_process(snapshot, shell_pid);
  EXPECT_EQ((*sh)["depth"], 1);
  const auto grandchild = (*sh)["childPids"][0].get<std::uint32_t>();
  EXPECT_EQ((*find_process(snapshot, grandchild))["depth"], 2);
  EXPECT_EQ((*find_process(snapshot, grandchild))["name"], "sleep");
  EXPECT_EQ((*find_process(snapshot, grandchild))["status"], "Sleep");

  // The remote's password appears nowhere: not in git's arguments, not in its helper's.
  const std::string text = support::to_json_text(snapshot);
  EXPECT_EQ(text.find("pw@"), std::string::npos);
  EXPECT_EQ(text.find("u:pw"), std::string::npos);
  EXPECT_NE((*find_process(snapshot, git_pid))["command"].get<std::string>().find("https://***@127.0.0.1:"),
            std::string::npos);

  // The fixed members of this server's snapshot.
  EXPECT_EQ(snapshot["sampleIntervalMs"], 1000);
  EXPECT_EQ(snapshot["groups"]["backend"], snapshot["groups"]["allZq"]);
  for (const char* group : {"electron", "monitor"}) {
    for (const auto& [key, value] : snapshot["groups"][group].items()) EXPECT_EQ(value, 0) << group << key;
  }
  EXPECT_EQ(snapshot["power"]["stale"], true);
  EXPECT_EQ(snapshot["speedLimitPercent"], support::Json::parse(R"({"_tag":"None"})"));
  EXPECT_EQ(snapshot["health"]["desktop"]["status"], "unavailable");
  EXPECT_EQ(snapshot["health"]["inaccessibleProcessCount"], 0);
  EXPECT_EQ(snapshot["health"]["retainedProcessCount"], processes.size());
  // A retry's sample goes to no live subscriber.
  EXPECT_EQ(live.pending(), 0u);

  // Diagnostics list the same tree.
  auto diagnostics = t.call("server.getProcessDiagnostics", "{}");
  ASSERT_TRUE(diagnostics.has_value());
  EXPECT_EQ((*diagnostics)["serverPid"], static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ((*diagnostics)["processes"][0]["pid"], static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ((*diagnostics)["error"], support::Json::parse(R"({"_tag":"None"})"));
  EXPECT_EQ(support::to_json_text(*diagnostics).find("pw@"), std::string::npos);
}

TEST(TelemetryMethods, HistoriesTakeTheirWindowFromTheParameters) {
  MethodsTestState t;
  struct Case {
    const char* method;
    const char* params;
    std::uint64_t window, bucket;
    std::size_t buckets;
  };
  const std::vector<Case> cases = {
      {"server.getResourceTelemetryHistory", R"({"windowMs":-5,"bucketMs":2.5})", 900'000, 60'000, 15},
      {"server.getProcessResourceHistory", "{}", 900'000, 60'000, 15},
      {"server.getResourceTelemetryHistory", R"({"windowMs":0,"bucketMs":0})", 1000, 1000, 1},
      {"server.getProcessResourceHistory", R"({"windowMs":5000000,"bucketMs":60000})", 3'600'000, 60'000, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto answer = t.call(c.method, c.params);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["windowMs"], c.window);
    EXPECT_EQ((*answer)["bucketMs"], c.bucket);
    EXPECT_EQ((*answer)["buckets"].size(), c.buckets);
    // The first call took the one sample the history holds.
    EXPECT_EQ((*answer)["retainedSampleCount"], 1);
    EXPECT_FALSE((*answer)["topProcesses"].empty());
  }
}

TEST(TelemetryMethods, AFailedSampleAnswersTheEmptySampleAndEmptyDiagnostics) {
  MethodsTestState t;
  auto contents = std::make_shared<testing::FakeTableContents>();
  t.state()->telemetry = new_telemetry_sampler(std::make_unique<testing::FakeProcessTable>(contents), 7);
  contents->fail_next_refresh = "the table is gone";
  auto retried = t.call("server.retryResourceTelemetry", "{}");
  ASSERT_TRUE(retried.has_value()) << retried.error().message;
  EXPECT_EQ(*retried, (support::Json{{"accepted", true}, {"snapshot", support::Json::object()}}));
  contents->fail_next_refresh = "the table is gone";
  auto diagnostics = t.call("server.getProcessDiagnostics", "{}");
  ASSERT_TRUE(diagnostics.has_value()) << diagnostics.error().message;
  EXPECT_EQ((*diagnostics)["processCount"], 0);
  EXPECT_EQ((*diagnostics)["processes"], support::Json::array());
  EXPECT_EQ((*diagnostics)["readAt"], nullptr);
  EXPECT_EQ((*diagnostics)["serverPid"], static_cast<std::uint32_t>(::getpid()));
}

}  // namespace
}  // namespace kavri::server::telemetry
