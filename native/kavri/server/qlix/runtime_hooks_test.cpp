#include "kavri/server/qlix/runtime_hooks.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "kavri/server/qlix/testing/pool_fixture.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::qlix {
namespace {

using support::Json;
using testing::PoolFixture;

UsageHeartbeat sample(std::string thread, std::uint64_t input, std::uint64_t output = 0, std::uint64_t api = 0,
                      std::uint64_t tools = 0) {
  return UsageHeartbeat{.thread_id = std::move(thread), .project = "app", .model = "opus", .branch = std::nullopt,
                        .input_tokens = input, .output_tokens = output, .api_calls = api, .tool_calls = tools};
}

class QlixRuntimeHooksTest : public ::testing::Test {
 protected:
  QlixRuntimeHooksTest() {
    clock_.set_unix_millis(1772359200000);
    f_.pool.on("POST /time/heartbeat", R"({"ok":true})");
    f_.pool.on("POST /notify/turn-finished", R"({"ok":true})");
  }
  // Every report queued so far has been answered.
  std::vector<testing::PoolStandIn::Request> sent() {
    hooks_->sender().wait_idle();
    return f_.pool.requests();
  }

  support::ManualClock clock_;
  support::ScopedClock scoped_{clock_};
  PoolFixture f_;
  std::unique_ptr<QlixRuntimeHooks> hooks_ = std::make_unique<QlixRuntimeHooks>(f_.context);
  UsageMemory usage_;
};

TEST_F(QlixRuntimeHooksTest, HeartbeatsAreThrottledPerThreadBySixtySecondsAndChangedCounters) {
  f_.link(std::nullopt, "px");
  hooks_->send_time_heartbeat(usage_, sample("t1", 0));
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(usage_.last.empty());

  UsageHeartbeat first = sample("t1", 1200, 340, 3, 2);
  first.branch = "main";
  hooks_->send_time_heartbeat(usage_, first);
  auto seen = sent();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].line(), "POST /time/heartbeat");
  EXPECT_EQ(seen[0].bearer, "master-tok");
  EXPECT_EQ(seen[0].body, R"({"api_ms":0,"branch":"main","lines_added":0,"lines_removed":0,"machine":null,)"
                          R"("model":"opus","project":"app","session":"t1","tokens":1540})");
  EXPECT_EQ(usage_.last.at("t1").counters, "1200|340|3|2");

  const std::pair<std::int64_t, UsageHeartbeat> later[] = {
      {59'000, sample("t1", 1300)},  // too soon, even with new counters
      {1'000, first},                // 60 s, but the same counters
      {0, sample("t2", 5)},          // another thread goes at once
      {0, sample("t1", 1300)},       // 60 s and new counters
      {59'999, sample("t1", 1400)},  // the throttle starts again from the last one sent
  };
  for (const auto& [advance_ms, heartbeat] : later) {
    clock_.advance_millis(advance_ms);
    hooks_->send_time_heartbeat(usage_, heartbeat);
  }
  seen = sent();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[1].body.find(R"("session":"t2","tokens":5)"), std::string::npos) << seen[1].body;
  EXPECT_NE(seen[2].body.find(R"("session":"t1","tokens":1300)"), std::string::npos) << seen[2].body;
}

TEST_F(QlixRuntimeHooksTest, AnUnlinkedHeartbeatStillMovesTheThrottle) {
  hooks_->send_time_heartbeat(usage_, sample("t1", 10));
  EXPECT_EQ(usage_.last.at("t1").counters, "10|0|0|0");
  f_.link("m-1");
  clock_.advance_millis(30'000);
  hooks_->send_time_heartbeat(usage_, sample("t1", 20));
  EXPECT_TRUE(sent().empty());
  clock_.advance_millis(30'000);
  hooks_->send_time_heartbeat(usage_, sample("t1", 20));
  const auto seen = sent();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].body.find(R"("machine":"m-1")"), std::string::npos);
  // a clock that stepped back counts as not yet
  clock_.advance_millis(-120'000);
  hooks_->send_time_heartbeat(usage_, sample("t1", 30));
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(QlixRuntimeHooksTest, ShortTurnsSendNoNoticeAndSummariesAreCutTo2000Characters) {
  std::string summary;
  for (int i = 0; i < 2500; ++i) summary += "é";
  hooks_->send_turn_finished_notice(TurnFinishedNotice{"app", "main", 30, summary});  // unlinked
  f_.link();
  hooks_->send_turn_finished_notice(TurnFinishedNotice{"app", "main", 29, "short"});
  EXPECT_TRUE(sent().empty());
  hooks_->send_turn_finished_notice(TurnFinishedNotice{"app", std::nullopt, 30, summary});
  const auto seen = sent();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].line(), "POST /notify/turn-finished");
  EXPECT_EQ(seen[0].body, R"({"branch":null,"project":"app","seconds":30,"summary":")" + summary.substr(0, 4000) + "\"}");
}

TEST_F(QlixRuntimeHooksTest, AFailedReportIsADebugEvent) {
  f_.link();
  f_.pool.on("POST /notify/turn-finished", R"({"error":"busy"})", 503);
  support::log::Capture capture(*support::log::Filter::parse("kavri_server::qlix=debug"));
  hooks_->send_turn_finished_notice(TurnFinishedNotice{"app", std::nullopt, 45, "done"});
  sent();
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "DEBUG kavri_server::qlix: turn-finished notification failed e=busy");
}

TEST(QlixReportSender, AFullQueueDropsTheReportWithAWarning) {
  // A job of the sender's own keeps it busy until released, so the queue's fill is exact and no request is
  // still under way (and logging) once the test has ended.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
  } gate;
  support::log::Capture capture;
  ReportSender sender;
  ASSERT_TRUE(sender.post(ReportSender::Job([&gate] {
    std::unique_lock lock(gate.mutex);
    gate.started = true;
    gate.changed.notify_all();
    gate.changed.wait(lock, [&gate] { return gate.released; });
  })));
  {
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [&gate] { return gate.started; });
  }
  for (std::size_t i = 0; i < kReportQueueLimit; ++i) EXPECT_TRUE(sender.post(ReportSender::Job([] {}))) << i;
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(sender.post({"http://127.0.0.1:9/never", "t", Json::object(), "never sent"}));
  {
    std::lock_guard lock(gate.mutex);
    gate.released = true;
  }
  gate.changed.notify_all();
  sender.wait_idle();
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.lines()[0].starts_with("WARN kavri_server::qlix: dropped an account pool report: too many waiting"))
      << capture.lines()[0];
}

TEST_F(QlixRuntimeHooksTest, SessionPinsAreSetWithTheResolvedIdOrCleared) {
  f_.link();
  f_.pool.on("GET /accounts", R"({"accounts":[{"id":"pool-7","accountUuid":"a","orgUuid":"o"}]})");
  std::string long_session;
  for (int i = 0; i < 250; ++i) long_session += "é";
  const std::string segment = [&] {
    std::string out;
    for (int i = 0; i < 200; ++i) out += "%C3%A9";
    return out;
  }();
  f_.pool.on("PUT /sessions/" + segment + "/pin", R"({"ok":true,"data":{}})");
  f_.pool.on("DELETE /sessions/s-2/pin", "", 204);
  f_.pool.on("PUT /sessions/s-3/pin", R"({"ok":true})");

  // at a Claude session start, on the caller's (blocking) thread
  hooks_->assert_session_pin(SessionPinRequest{"t1", long_session, "a:o", "Work"});
  auto seen = f_.pool.requests();
  ASSERT_EQ(f_.pool.lines(), (std::vector<std::string>{"GET /accounts", "PUT /sessions/" + segment + "/pin"}));
  EXPECT_EQ(seen[1].body, R"({"account_id":"pool-7"})");
  hooks_->assert_session_pin(SessionPinRequest{"t2", "s-2", std::nullopt, std::nullopt});
  EXPECT_EQ(f_.pool.lines().back(), "DELETE /sessions/s-2/pin");

  // after a pin change, through the sender; an unresolvable reference goes as given
  f_.pool.clear_requests();
  contracts::QlixThreadAccount pin;
  pin.account_id = "acct-x";
  pin.label = "Label is not sent";
  hooks_->update_session_pin(SessionPinUpdate{"s-3", pin});
  seen = sent();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].line(), "PUT /sessions/s-3/pin");
  EXPECT_EQ(seen[1].body, R"({"account_id":"acct-x"})");
}

TEST_F(QlixRuntimeHooksTest, UnlinkedPinsSendNothingAndFailuresAreDebugEvents) {
  support::log::Capture capture(*support::log::Filter::parse("debug"));
  hooks_->assert_session_pin(SessionPinRequest{"t1", "s-1", "a", std::nullopt});
  hooks_->update_session_pin(SessionPinUpdate{"s-1", std::nullopt});
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(capture.lines().empty());

  f_.link();
  f_.pool.on("DELETE /sessions/s-1/pin", R"({"error":"no such session"})", 404);
  hooks_->assert_session_pin(SessionPinRequest{"t1", "s-1", std::nullopt, std::nullopt});
  hooks_->update_session_pin(SessionPinUpdate{"s-1", std::nullopt});
  sent();
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(capture.lines()[0],
            "DEBUG kavri_server: could not assert the QLIX session pin thread=t1 session=s-1 error=\"no such session\"");
  EXPECT_EQ(capture.lines()[1],
            "DEBUG kavri_server::runtime: could not update the QLIX session pin session=s-1 error=\"no such session\"");
}

TEST(QlixRuntimeHooksSync, ASessionStartGivesTheSettingsSyncAtMostThreeSecondsBeforeThePin) {
  PoolFixture f;
  f.link();
  f.pool.on("DELETE /sessions/s-1/pin", "", 204);
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int passes = 0;
    std::vector<std::string> pool_lines_at_pass;
  };
  auto gate = std::make_shared<Gate>();

  // a quick pass runs to its end first
  QlixRuntimeHooks quick(f.context, [gate, &f] {
    std::lock_guard lock(gate->mutex);
    ++gate->passes;
    gate->pool_lines_at_pass = f.pool.lines();
  });
  quick.assert_session_pin(SessionPinRequest{"t1", "s-1", std::nullopt, std::nullopt});
  EXPECT_EQ(gate->passes, 1);
  EXPECT_TRUE(gate->pool_lines_at_pass.empty()) << "the pin went out before the sync pass";
  EXPECT_EQ(f.pool.lines(), (std::vector<std::string>{"DELETE /sessions/s-1/pin"}));

  // a pass that hangs holds the pin 3 s and is then left running
  QlixRuntimeHooks hanging(f.context, [gate] {
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->open; });
    ++gate->passes;
  });
  const auto started = std::chrono::steady_clock::now();
  hanging.assert_session_pin(SessionPinRequest{"t1", "s-1", std::nullopt, std::nullopt});
  EXPECT_GE(std::chrono::steady_clock::now() - started, kSyncBeforeSessionLimit);
  EXPECT_EQ(f.pool.lines().size(), 2u);
  {
    std::lock_guard lock(gate->mutex);
    EXPECT_EQ(gate->passes, 1) << "the hanging pass is still running";
    gate->open = true;
  }
  gate->changed.notify_all();  // the pass ends on its own pool thread
}

TEST(QlixRuntimeHooksSync, ACrashedStepIsTheTasksFailureAndThePinStillGoesOut) {
  PoolFixture f;
  f.link();
  f.pool.on("DELETE /sessions/s-1/pin", "", 204);
  support::log::Capture capture(*support::log::Filter::parse("debug"));
  QlixRuntimeHooks crashing(f.context, [] { throw std::runtime_error("sync blew up"); });
  crashing.assert_session_pin(SessionPinRequest{"t1", "s-1", std::nullopt, std::nullopt});
  EXPECT_EQ(f.pool.lines(), (std::vector<std::string>{"DELETE /sessions/s-1/pin"}));
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "DEBUG kavri_server: the QLIX session pin task failed thread=t1 error=\"sync blew up\""}));
}

TEST(QlixRuntimeHooksProxy, TheProxyAddressFollowsTheLink) {
  PoolFixture f;
  QlixRuntimeHooks hooks(f.context);
  EXPECT_EQ(hooks.qlix_anthropic_proxy_url(), std::nullopt);
  f.link("m", "px-7");
  EXPECT_EQ(hooks.qlix_anthropic_proxy_url(), f.pool.base_url() + "/anthropic/px-7");
}

}  // namespace
}  // namespace kavri::server::qlix
