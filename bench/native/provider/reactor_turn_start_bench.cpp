// Latency of a turn start into a thread's live Claude session: the turn context read, the session table,
// the keep decision, the outbox flush, the turn's commands dispatched into a real runtime and the user line
// written. Measured with the table free, and while another thread's slow CLI holds the table (an MCP status
// request its CLI answers only after `hold_ms`), which every turn start then waits behind.
#include <benchmark/benchmark.h>

#include <chrono>

#include "kavri/provider/claude_session_process.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/provider/session_queries.hpp"
#include "kavri/support/async/task.hpp"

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

}  // namespace
