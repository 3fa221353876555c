/*
 * Feeds hand-made commands into the liveness map and compares the state read back as a short
 * string. The scenario table runs through both the blocking and the coroutine functions, so the
 * two forms must agree at each step. Times are passed in explicitly, so expiry is tested without
 * waiting.
 */
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/runtime/liveness.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
namespace {

using namespace contracts;
using namespace std::chrono_literals;

// The clock's epoch serves as a fixed start; the tests only use offsets from it.
const LivenessClock::time_point kT0{};

// The payload must be valid JSON, because the parse result is dereferenced directly.
OrchestrationCommand report(std::string kind, std::string payload) {
  ThreadActivityAppendCommand c;
  c.thread_id = ThreadId::trusted("t1");
  c.activity.kind = std::move(kind);
  c.activity.payload = make_json_value(*support::parse_json(payload));
  return c;
}

OrchestrationCommand session_set(OrchestrationSessionStatus status) {
  ThreadSessionSetCommand c;
  c.thread_id = ThreadId::trusted("t1");
  c.session.status = status;
  return c;
}

// Reads at the given time, so calling it can itself prune expired tasks.
std::string state(LivenessMap& map, LivenessClock::time_point now = kT0) {
  const auto liveness = read_thread_liveness(map, "t1", now);
  return liveness ? std::string(to_string(*liveness)) : "none";
}

TEST(BackgroundLiveness, ReportsMoveATaskBetweenStates) {
  struct Step {
    OrchestrationCommand command;
    std::string expected;
  };
  // Steps within a scenario build on each other. In the first, k1 starts as monitored, an update
  // without agentKind makes it working, and a progress report with status "Completed" removes it.
  // In the last, k1 hides the monitored k2 until it completes.
  const std::vector<std::vector<Step>> scenarios = {
      {{report("task.started", R"({"taskId":"k1","agentKind":"background"})"), "monitoring"},
       {report("task.updated", R"({"taskId":"k1"})"), "working"},
       {report("task.progress", R"({"taskId":"k1","status":"Completed"})"), "none"}},
      {{report("task.progress", R"({"taskId":"k1"})"), "none"},
       {report("task.started", R"({"taskId":"k1","agentKind":"background"})"), "monitoring"},
       {report("task.progress", R"({"taskId":"k1"})"), "working"}},
      {{report("task.started", R"({"taskId":"k1","taskType":"plan"})"), "none"},
       {report("task.updated", R"({"taskId":"k1","taskType":"dream"})"), "none"},
       {report("task.started", R"({"taskId":7})"), "none"},
       {report("tool.started", R"({"taskId":"k1"})"), "none"}},
      {{report("task.started", R"({"taskId":"k1"})"), "working"},
       {session_set(OrchestrationSessionStatus::Ready), "working"},
       {session_set(OrchestrationSessionStatus::Idle), "working"},
       {session_set(OrchestrationSessionStatus::Error), "none"}},
      {{report("task.started", R"({"taskId":"k1"})"), "working"},
       {report("task.started", R"({"taskId":"k2","agentKind":"background"})"), "working"},
       {report("task.completed", R"({"taskId":"k1"})"), "monitoring"},
       {report("task.updated", R"({"taskId":"k2","status":"CANCELLED"})"), "none"}},
  };
  for (const bool coroutine : {false, true})
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
      // A fresh map for each scenario and form keeps results apart; it is shared because the
      // coroutine functions take a shared_ptr.
      auto map = std::make_shared<LivenessMap>();
      for (std::size_t step = 0; step < scenarios[i].size(); ++step) {
        std::string now;
        if (coroutine) {
          testing::run_coroutine(async_update_background_liveness(map, scenarios[i][step].command, kT0));
          const auto read = testing::run_coroutine(async_read_thread_liveness(map, "t1", kT0));
          now = read ? std::string(to_string(*read)) : "none";
        } else {
          update_background_liveness(*map, scenarios[i][step].command, kT0);
          now = state(*map);
        }
        EXPECT_EQ(now, scenarios[i][step].expected) << "scenario " << i << " step " << step << " coroutine " << coroutine;
      }
      // "none" would also be read from an entry without tasks, so this checks separately that the
      // entry itself is gone.
      if (scenarios[i].back().expected == "none") {
        EXPECT_TRUE(map->threads.empty()) << "scenario " << i;
      }
    }
}

TEST(BackgroundLiveness, BackgroundTasksExpireAfterHalfAnHour) {
  struct Case {
    LivenessClock::duration age;
    std::string expected;
  };
  // Covers both sides of the 1800 s limit, and a read 5 s before the report time, which must not
  // count as expired.
  for (const Case& c : {Case{1799500ms, "monitoring"}, Case{1800s, "none"}, Case{-5s, "monitoring"}}) {
    LivenessMap map;
    // Reporting an hour after the epoch leaves room for the negative age: that read happens at
    // 3595 s.
    update_background_liveness(map, report("task.started", R"({"taskId":"k1","agentKind":"background"})"),
                               kT0 + 3600s);
    EXPECT_EQ(state(map, kT0 + 3600s + c.age), c.expected) << c.age.count();
  }
}

}  // namespace
}  // namespace kavri::server
