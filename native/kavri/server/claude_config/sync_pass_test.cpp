#include "kavri/server/claude_config/sync_pass.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

#include "kavri/server/claude_config/claude_sync_test_support.hpp"
#include "kavri/server/claude_config/sync_state.hpp"
#include "kavri/server/claude_config/sync_triggers.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/default_timers.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;
using support::Json;
using Answer = catalog::testing::HttpStandIn::Answer;

std::string failure_of(const SyncPassOutcome& outcome) {
  const auto* failed = std::get_if<SyncFailed>(&outcome);
  return failed ? failed->message : "(not failed)";
}

Answer versions(std::uint64_t claude, std::string_view updated = "2026-01-01T00:00:00Z") {
  return Answer{.status = 200,
                .headers = {},
                .body = Json{{"ok", true},
                             {"data", {{"versions", {{"claude", claude}, {"statusline", 0}}},
                                       {"meta", {{"claude", {{"updatedAt", updated}}}}}}}}
                            .dump(),
                .delay = {}};
}

class SyncPass : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_sync_triggers();
    machine_.write(machine_.claude() / "settings.json", R"({"model":"opus","statusLine":{"command":"mine"}})");
  }
  sync_testing::LinkedMachine machine_;
};

TEST_F(SyncPass, ANeverSyncedMachinePullsTheServicesDocumentAndKeepsItsOwnFile) {
  machine_.service.set("/config/versions", versions(4));
  machine_.service.set("/config/claude",
                       Answer{.status = 200, .headers = {}, .body = R"({"version":2,"settings":{"model":"haiku"}})", .delay = {}});
  const SyncPassOutcome outcome = run_claude_sync_pass("periodic", machine_.env());
  const auto* report = std::get_if<SyncReport>(&outcome);
  ASSERT_TRUE(report) << failure_of(outcome);
  EXPECT_EQ(report->action, SyncAction::Pull);
  EXPECT_EQ(report->version, 4u);
  EXPECT_EQ(report->applied, std::vector<std::string>{"settings.json"});
  EXPECT_EQ(Json::parse(*support::read_file(machine_.claude() / "settings.json")),
            Json::parse(R"({"model":"haiku","statusLine":{"command":"mine"}})"));
  EXPECT_EQ(Json::parse(*support::read_file(machine_.claude() / "settings.json.qlix-bak"))["model"], "opus");
  const SyncState state = read_sync_state(machine_.state_file());
  EXPECT_EQ(state.version, 4u);
  ASSERT_TRUE(state.digest);
  for (const auto& request : machine_.service.requests()) {
    EXPECT_EQ(request.header("authorization"), "Bearer tok-1") << request.target;
    if (request.target == "/config/claude") EXPECT_EQ(request.header("x-machine-id"), "machine-1");
  }

  // nothing changed since: one request, no log line, the state written again
  const auto before = machine_.service.request_count();
  support::log::Capture capture;
  const SyncPassOutcome again = run_claude_sync_pass("periodic", machine_.env());
  ASSERT_TRUE(std::holds_alternative<SyncReport>(again)) << failure_of(again);
  EXPECT_EQ(std::get<SyncReport>(again).action, SyncAction::Nothing);
  EXPECT_EQ(machine_.service.request_count(), before + 1);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SyncPass, AnEmptyServiceIsSeededWithOnePut) {
  machine_.service.set("/config/versions", versions(0));
  machine_.service.set("/config/claude", Answer{.status = 200, .headers = {{"x-config-version", "+5"}}, .body = "", .delay = {}});
  const SyncPassOutcome outcome = run_claude_sync_pass("settings saved", machine_.env());
  ASSERT_TRUE(std::holds_alternative<SyncReport>(outcome)) << failure_of(outcome);
  EXPECT_EQ(std::get<SyncReport>(outcome).action, SyncAction::Seed);
  EXPECT_EQ(std::get<SyncReport>(outcome).version, 5u);
  EXPECT_EQ(machine_.requests("PUT", "/config/claude"), 1u);
  EXPECT_EQ(machine_.requests("GET", "/config/claude"), 0u);
  EXPECT_EQ(read_sync_state(machine_.state_file()).version, 5u);
}

TEST_F(SyncPass, FailuresOfTheServiceAreReportedAndWriteNoState) {
  struct Case {
    const char* name;
    Answer versions;
    std::optional<Answer> document;
    std::string failure;
  } cases[] = {
      {"refused put", versions(0), Answer{.status = 409, .headers = {}, .body = R"({"error":"x"})", .delay = {}},
       "PUT /config/claude answered HTTP 409: x"},
      {"put without a body", versions(0), Answer{.status = 500, .headers = {}, .body = "", .delay = {}},
       "PUT /config/claude answered HTTP 500: refused"},
      {"put without a version", versions(0), Answer{.status = 200, .headers = {}, .body = R"({"ok":true})", .delay = {}},
       "the server did not say which version it stored"},
      {"versions refused", Answer{.status = 401, .headers = {}, .body = "no", .delay = {}}, std::nullopt,
       "/config/versions answered HTTP 401"},
      {"not an envelope", versions(3), Answer{.status = 200, .headers = {}, .body = "[1]", .delay = {}},
       "the server's document is not a config envelope; not applying it"},
      {"envelope without a version", versions(3), Answer{.status = 200, .headers = {}, .body = R"({"settings":{}})", .delay = {}},
       "the server's document is not a config envelope; not applying it"},
      {"document refused", versions(3), Answer{.status = 503, .headers = {}, .body = "", .delay = {}},
       "GET /config/claude answered HTTP 503"},
  };
  for (const auto& c : cases) {
    sync_testing::LinkedMachine machine;
    machine.write(machine.claude() / "settings.json", R"({"model":"opus"})");
    machine.service.set("/config/versions", c.versions);
    if (c.document) machine.service.set("/config/claude", *c.document);
    EXPECT_EQ(failure_of(run_claude_sync_pass("periodic", machine.env())), c.failure) << c.name;
    EXPECT_FALSE(fs::exists(machine.state_file())) << c.name;
  }
}

TEST_F(SyncPass, AListedVersionWithoutADocumentIsTakenAsAgreed) {
  machine_.service.set("/config/versions", versions(7));
  const SyncPassOutcome outcome = run_claude_sync_pass("periodic", machine_.env());
  ASSERT_TRUE(std::holds_alternative<SyncReport>(outcome)) << failure_of(outcome);
  EXPECT_EQ(std::get<SyncReport>(outcome).action, SyncAction::Pull);
  EXPECT_TRUE(std::get<SyncReport>(outcome).applied.empty());
  EXPECT_EQ(read_sync_state(machine_.state_file()).version, 7u);
}

TEST_F(SyncPass, TheGateSkipsUnlinkedDisabledAndToolManagedMachines) {
  EXPECT_TRUE(std::holds_alternative<SyncGateSkip>(check_sync_gate(machine_.env(false))));
  EXPECT_TRUE(std::holds_alternative<SyncGateRun>(check_sync_gate(machine_.env())));
  machine_.write(machine_.home() / ".qlix" / "state.json", R"({"token":"t"})");
  machine_.write(machine_.claude() / "settings.json",
                 R"({"hooks":{"Stop":[{"hooks":[{"command":"qlix-settings push"}]}]}})");
  EXPECT_TRUE(std::holds_alternative<SyncGateHookManaged>(check_sync_gate(machine_.env())));
  EXPECT_EQ(sync_after_settings_saved(machine_.env()), std::nullopt);
  machine_.write(machine_.home() / ".qlix" / "state.json", R"({"token":"t","settings_sync":false})");
  EXPECT_TRUE(std::holds_alternative<SyncGateRun>(check_sync_gate(machine_.env())));
  machine_.write(machine_.state_file(), R"({"enabled":false})");
  EXPECT_EQ(sync_after_settings_saved(machine_.env()),
            (Json{{"detail", "settings sync is off on this machine"}, {"status", "skipped"}}));
  EXPECT_EQ(sync_after_settings_saved(machine_.env(false)),
            (Json{{"detail", "QLIX is not linked on this machine"}, {"status", "skipped"}}));
  EXPECT_EQ(machine_.service.request_count(), 0u);
}

TEST_F(SyncPass, ASaveWhileAPassRunsIsSkippedAndASaveThatPulledSaysSo) {
  machine_.service.set("/config/versions",
                       Answer{.status = 200, .headers = {}, .body = versions(0).body, .delay = std::chrono::milliseconds(800)});
  machine_.service.set("/config/claude", Answer{.status = 200, .headers = {}, .body = R"({"version":1})", .delay = {}});
  std::thread running([&] { (void)run_claude_sync_pass("periodic", machine_.env()); });
  while (machine_.service.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(sync_after_settings_saved(machine_.env()),
            (Json{{"detail", "a sync is already running"}, {"status", "skipped"}}));
  running.join();
  EXPECT_EQ(read_sync_state(machine_.state_file()).version, 1u);

  // the service moved on while the user saved here: the save's own change did not reach it
  machine_.service.set("/config/versions", versions(9, "2999-01-01T00:00:00Z"));
  machine_.service.set("/config/claude",
                       Answer{.status = 200, .headers = {}, .body = R"({"version":2,"settings":{"model":"x"}})", .delay = {}});
  machine_.write(machine_.claude() / "settings.json", R"({"model":"changed here"})");
  EXPECT_EQ(sync_after_settings_saved(machine_.env()),
            (Json{{"detail", "the account service's newer settings (v9) replaced this change"}, {"status", "failed"}}));
}

TEST_F(SyncPass, TwoTriggersInQuickSuccessionRunOnePass) {
  machine_.service.set("/config/versions", versions(0));
  machine_.service.set("/config/claude", Answer{.status = 200, .headers = {{"x-config-version", "1"}}, .body = "", .delay = {}});
  set_sync_environment(machine_.env());
  trigger_claude_sync("a turn settled");
  trigger_claude_sync("a turn settled");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(machine_.state_file()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
  set_sync_environment({});
  EXPECT_EQ(machine_.requests("GET", "/config/versions"), 1u);
}

TEST_F(SyncPass, ThePeriodicTaskFirstAsksTheService15SecondsAfterStart) {
  machine_.service.set("/config/versions", versions(0));
  machine_.service.set("/config/claude", Answer{.status = 200, .headers = {{"x-config-version", "1"}}, .body = "", .delay = {}});
  set_sync_environment(machine_.env());
  support::process::ManualTimers timers;
  {
    support::process::ScopedTimers scoped(timers);
    boost::asio::io_context io;
    boost::asio::co_spawn(io, periodic_sync_loop(), boost::asio::detached);
    io.run_for(std::chrono::milliseconds(20));
    timers.advance(std::chrono::seconds(14));
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(machine_.service.request_count(), 0u);
    timers.advance(std::chrono::seconds(1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(fs::exists(machine_.state_file()) && timers.sleepers() == 1) && std::chrono::steady_clock::now() < deadline)
      io.run_for(std::chrono::milliseconds(5));
    // the cycle ended and the loop sleeps its 300 s
    EXPECT_EQ(machine_.requests("GET", "/config/versions"), 1u);
    EXPECT_EQ(timers.sleepers(), 1u);
    ASSERT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
    io.stop();
  }
  set_sync_environment({});
}

}  // namespace
}  // namespace kavri::server::claude_config
