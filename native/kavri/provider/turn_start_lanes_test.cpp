// Turn starts that keep other threads and the baseline checkpoint in mind: a thread whose agent is slow to
// start holds up no other thread's turn (nor the session table), and the prompt reaches the agent only once
// the turn's baseline checkpoint is done, or after its time limit.
#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>
#include <filesystem>
#include <fstream>

#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/provider/session_queries.hpp"
#include "kavri/server/checkpoint/turn_baselines.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::provider {
namespace {

namespace fs = std::filesystem;

std::size_t lines_of(const fs::path& path) { return testing::read_lines(path).size(); }

TEST(TurnStartLanes, AnAgentSlowToStartHoldsUpNoOtherThread) {
  testing::ReactorFixture rx;
  rx.create_thread("slow", "claudeAgent", "claude-sonnet-4-5");
  rx.create_thread("t1", "claudeAgent", "claude-sonnet-4-5");
  const fs::path cli = rx.dir() / "cli";
  // The slow session reads nothing until the file `go` exists.
  rx.reactor()->claude_program = testing::write_session_cli(cli, R"(while [ ! -e "$d/go" ]; do sleep 0.05; done)");
  auto receiver = rx.fx().runtime().event_broadcast->subscribe();
  rx.reactor()->subscribed_after = rx.fx().events().back().sequence;
  auto loop = support::async::TaskHandle::spawn(boost::asio::make_strand(rx.fx().io().get_executor()),
                                               run_provider_reactor(rx.reactor(), std::move(receiver)));

  rx.send("slow", "s1", "hello");
  ASSERT_TRUE(rx.fx().run_until([&] { return fs::exists(cli / "launched-slow"); }));
  rx.send("t1", "m1", "hello");
  ASSERT_TRUE(rx.fx().run_until([&] { return lines_of(cli / "users-t1") == 1; }));
  EXPECT_EQ(lines_of(cli / "users-slow"), 0u);  // still launching
  // The table is free meanwhile: a query about another thread's session is answered by its CLI at once.
  const auto asked = std::chrono::steady_clock::now();
  rx.fx().run(fetch_mcp_servers(rx.reactor(), "t1"));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  EXPECT_EQ(lines_of(cli / "users-slow"), 0u);

  std::ofstream(cli / "go") << "";
  ASSERT_TRUE(rx.fx().run_until([&] { return lines_of(cli / "users-slow") == 1; }));
  rx.fx().runtime().event_broadcast->close();
  EXPECT_TRUE(rx.fx().run_until([&] { return loop.finished(); }));
  rx.shut_down_all();
}

TEST(TurnStartLanes, ThePromptWaitsForTheTurnsBaselineCheckpoint) {
  support::log::Capture capture;
  testing::ReactorFixture rx;
  testing::FakeClaude claude{rx.dir() / "cli"};
  rx.reactor()->claude_program = claude.program();
  support::process::ManualTimers timers;
  auto parts = std::make_shared<ReactorParts>();
  parts->timers = &timers;
  rx.reactor()->parts = parts;
  rx.create_thread("t1", "claudeAgent", "claude-sonnet-4-5");
  server::checkpoint::TurnBaselines& baselines = *rx.fx().runtime().turn_baselines;
  baselines.serve_after(rx.fx().events().back().sequence);

  auto start = [&](const std::string& message) {
    rx.send("t1", message, "hello " + message);
    const std::uint64_t request = rx.fx().events().back().sequence;
    auto task = support::async::TaskHandle::spawn(
        rx.fx().io().get_executor(), [reactor = rx.reactor(), message, request]() -> boost::asio::awaitable<void> {
          auto starting = start_turn(reactor, "t1", message, std::nullopt, request);
          co_await std::move(starting);
        });
    return std::pair{request, task};
  };

  // The session starts meanwhile; the prompt waits for the baseline.
  auto [first, first_task] = start("m1");
  ASSERT_TRUE(rx.fx().run_until([&] { return rx.table_size() == 1; }));
  rx.fx().run_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(claude.user_lines().empty());
  baselines.finish(first);
  ASSERT_TRUE(rx.fx().run_until([&] { return claude.user_lines().size() == 1; }));
  ASSERT_TRUE(rx.fx().run_until([&] { return first_task.finished(); }));

  // A baseline that never comes holds the prompt for 60 s at most; the log says so.
  auto [second, second_task] = start("m2");
  rx.fx().run_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(claude.user_lines().size(), 1u);
  timers.advance(server::checkpoint::kBaselineWaitLimit);
  ASSERT_TRUE(rx.fx().run_until([&] { return claude.user_lines().size() == 2; }));
  ASSERT_TRUE(rx.fx().run_until([&] { return second_task.finished(); }));
  bool logged = false;
  for (const auto& line : capture.lines())
    logged = logged || line.starts_with("WARN kavri_provider::reactor: the turn goes on without its baseline checkpoint");
  EXPECT_TRUE(logged);
  rx.shut_down_all();
}

}  // namespace
}  // namespace kavri::provider
