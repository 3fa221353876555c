// Latency of a turn start into a thread's live Claude session: the turn context read, the session table,
// the keep decision, the outbox flush, the turn's commands dispatched into a real runtime and the user line
// written. Measured with the table free, and while another thread's slow CLI holds the table (an MCP status
// request its CLI answers only after `hold_ms`), which every turn start then waits behind. And through the
// running reactor loop: a turn start in one thread while another thread's CLI takes `hang_ms` to answer its
// launch (0: no other launch; 1: another thread's session is started and stopped around each turn, but its
// launch does not hang), from the stored request to the user line at the CLI.
#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kavri/provider/claude_session_process.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/provider/session_queries.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"

namespace {

namespace asio = boost::asio;
using namespace kavri;
using Clock = std::chrono::steady_clock;

void BM_TurnStartIntoALiveSession(benchmark::State& state) {
  const auto hold = std::chrono::milliseconds(state.range(0));
  provider::testing::ReactorFixture rx;
  rx.create_thread("t1", "claudeAgent", "claude-sonnet-4-5");
  rx.create_thread("slow", "claudeAgent", "claude-sonnet-4-5");
  auto script = std::make_shared<provider::testing::ClaudeScript>();
  auto slow = std::make_shared<provider::testing::ClaudeScript>();
  slow->silent = true;  // answers nothing: the control request lasts its whole (scaled) time limit
  // The real mapping state: each turn start opens a turn and dispatches its running session record.
  auto mapper = provider::make_claude_mapper_handle(contracts::ThreadId::trusted("t1"),
                                                    contracts::ProviderInstanceId::trusted("claudeAgent"),
                                                    contracts::RuntimeMode::FullAccess, std::string("claude-sonnet-4-5"));
  rx.reactor()->sessions->with([&](provider::SessionMap& map) {
    auto live = provider::testing::scripted_claude_session("t1", script);
    live.mapper = provider::claude_session_mapping(mapper);
    live.outbox = std::make_shared<provider::Outbox>();
    live.model = "claude-sonnet-4-5";
    live.effort = std::nullopt;
    live.runtime_mode = contracts::RuntimeMode::FullAccess;
    map["t1"] = std::make_shared<provider::LiveProviderSession>(provider::LiveProviderSession{std::move(live)});
    map["slow"] = std::make_shared<provider::LiveProviderSession>(
        provider::LiveProviderSession{provider::testing::scripted_claude_session("slow", slow)});
  });
  // The CLI's 60 s control-request limit scaled down to the hold.
  std::optional<codex::ScopedTimeScale> scale;
  if (hold.count() > 0) scale.emplace(static_cast<int>(60'000 / hold.count()));

  int n = 0;
  double total_ms = 0;
  for (auto _ : state) {
    const std::string message = "m" + std::to_string(++n);
    rx.send("t1", message, "hello");
    mapper->mapping->provider_mapper()->open_turn.reset();  // the previous turn has finished
    support::async::TaskHandle holder;
    if (hold.count() > 0) {
      holder = support::async::TaskHandle::spawn(rx.fx().io().get_executor(),
                                                [reactor = rx.reactor()]() -> asio::awaitable<void> {
                                                  auto asking = provider::fetch_mcp_servers(reactor, "slow");
                                                  co_await std::move(asking);
                                                });
      rx.fx().run_until([&] { return slow->requests.size() == static_cast<std::size_t>(n); });
    }
    const auto started = Clock::now();
    auto failure = rx.start("t1", message);
    const auto elapsed = std::chrono::duration<double>(Clock::now() - started);
    if (failure) state.SkipWithError(failure->c_str());
    state.SetIterationTime(elapsed.count());
    total_ms += elapsed.count() * 1000;
    rx.fx().run_until([&] { return holder.finished(); });
  }
  state.counters["mean_ms"] = total_ms / std::max(n, 1);
  state.counters["hold_ms"] = static_cast<double>(hold.count());
}
BENCHMARK(BM_TurnStartIntoALiveSession)->Arg(0)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);

std::size_t line_count(const std::filesystem::path& path) { return provider::testing::read_lines(path).size(); }

void BM_TurnStartWhileAnotherLaunchHangs(benchmark::State& state) {
  const int hang_ms = static_cast<int>(state.range(0));
  provider::testing::ReactorFixture rx;
  rx.create_thread("t1", "claudeAgent", "claude-sonnet-4-5");
  rx.create_thread("slow", "claudeAgent", "claude-sonnet-4-5");
  const std::filesystem::path cli_dir = rx.dir() / "cli";
  // The slow session sleeps for the seconds in the file `hang` before it reads anything.
  rx.reactor()->claude_program = provider::testing::write_session_cli(cli_dir, R"SH(sleep "$(cat "$d/hang")")SH");
  std::ofstream(cli_dir / "hang") << hang_ms / 1000.0;

  auto& io = rx.fx().io();
  auto work = asio::make_work_guard(io);
  auto receiver = rx.fx().runtime().event_broadcast->subscribe();
  rx.reactor()->subscribed_after = rx.fx().events().back().sequence;
  auto loop = support::async::TaskHandle::spawn(asio::make_strand(io.get_executor()),
                                               provider::run_provider_reactor(rx.reactor(), std::move(receiver)));
  std::thread runner([&io] { io.run(); });
  auto wait_for = [](auto done) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!done() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return done();
  };
  auto in_table = [&rx](const std::string& thread) { return rx.entry(thread) != nullptr; };

  int n = 0;
  rx.send("t1", "warm", "hello");  // t1's own launch is not measured
  bool ok = wait_for([&] { return line_count(cli_dir / "users-t1") == 1; });
  for (auto _ : state) {
    if (!ok) break;
    ++n;
    if (hang_ms > 0) {
      std::filesystem::remove(cli_dir / "launched-slow");
      rx.send("slow", "s" + std::to_string(n), "hello");
      ok = wait_for([&] { return std::filesystem::exists(cli_dir / "launched-slow"); });
    }
    const auto started = Clock::now();
    rx.send("t1", "m" + std::to_string(n), "hello");
    ok = ok && wait_for([&] { return line_count(cli_dir / "users-t1") == static_cast<std::size_t>(n) + 1; });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    if (hang_ms > 0) {
      // The slow thread's turn goes through, then its session is stopped, so the next round launches again.
      ok = ok && wait_for([&] { return line_count(cli_dir / "users-slow") == static_cast<std::size_t>(n); });
      rx.fx().dispatch(contracts::ThreadSessionStopCommand{.command_id = contracts::CommandId::trusted("stop-" + std::to_string(n)),
                                                           .thread_id = contracts::ThreadId::trusted("slow"),
                                                           .created_at = "2026-02-01T00:00:02.000Z"});
      ok = ok && wait_for([&] { return !in_table("slow"); });
    }
  }
  if (!ok) state.SkipWithError("a turn did not reach its CLI within 60 s");
  state.counters["hang_ms"] = hang_ms;
  loop.stop();
  rx.fx().runtime().event_broadcast->close();
  auto sessions = rx.reactor()->sessions->with([](provider::SessionMap& map) { return std::exchange(map, {}); });
  work.reset();
  io.stop();
  runner.join();
  for (auto& [thread, session] : sessions) rx.fx().run(provider::shutdown_provider_session(std::move(*session)));
}
BENCHMARK(BM_TurnStartWhileAnotherLaunchHangs)
    ->Arg(0)
    ->Arg(1)
    ->Arg(1000)
    ->ArgName("hang_ms")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
