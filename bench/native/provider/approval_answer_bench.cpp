// Answer-to-CLI latency of an approval: from the reactor taking `thread.approval-response-requested` to the
// permission answer written to the Claude CLI. The path: the session table, the mapping's resolution, the
// outbox flush, the resolution row dispatched into a real runtime (store and read model), then the write.
// Measured alone, and while another thread's session streams its answer into the same runtime (a pump that
// pushes a text delta every millisecond and flushes its outbox when due), whose dispatches the answer's
// dispatch queues behind at the engine lock.
#include <benchmark/benchmark.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "kavri/provider/answers.hpp"
#include "kavri/provider/claude_session_process.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/provider/mapping/claude_requests.hpp"
#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/support/async/task_async.hpp"

namespace {

namespace asio = boost::asio;
using namespace kavri;
using Clock = std::chrono::steady_clock;

std::shared_ptr<provider::ClaudeMapperHandle> mapper_for(const std::string& thread, contracts::RuntimeMode mode) {
  return provider::make_claude_mapper_handle(contracts::ThreadId::trusted(thread),
                                             contracts::ProviderInstanceId::trusted("claudeAgent"), mode,
                                             std::string("claude-sonnet-4-5"));
}

// Another session's pump: a delta a millisecond into its outbox, flushed when due, until stopped.
asio::awaitable<void> stream(std::shared_ptr<provider::ClaudeMapperHandle> mapper,
                             std::shared_ptr<provider::Outbox> outbox, std::shared_ptr<provider::SessionPort> port,
                             std::shared_ptr<std::atomic<std::uint64_t>> deltas) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  for (;;) {
    {
      auto locking = mapper->lock.lock();
      auto held = co_await std::move(locking);
      provider::push_outbox_items(*outbox, provider::mapping::map_assistant_delta(
                                               *mapper->mapping->provider_mapper(), "more words of the answer "));
    }
    ++*deltas;
    const auto due = provider::next_outbox_deadline(*outbox);
    if (due && *due <= Clock::now()) {
      auto flushing = provider::flush_outbox(outbox, port, "t2");
      co_await std::move(flushing);
    }
    timer.expires_after(std::chrono::milliseconds(1));
    auto waiting = timer.async_wait(asio::use_awaitable);
    co_await std::move(waiting);
  }
}

void BM_ApprovalAnswerToCli(benchmark::State& state) {
  const bool streaming = state.range(0) != 0;
  provider::testing::ReactorFixture rx;
  rx.create_thread("t1", "claudeAgent", "claude-sonnet-4-5", contracts::RuntimeMode::ApprovalRequired);
  rx.create_thread("t2", "claudeAgent", "claude-sonnet-4-5");
  auto script = std::make_shared<provider::testing::ClaudeScript>();
  auto mapper = mapper_for("t1", contracts::RuntimeMode::ApprovalRequired);
  rx.reactor()->sessions->with([&](provider::SessionMap& map) {
    auto live = provider::testing::scripted_claude_session("t1", script);
    live.mapper = provider::claude_session_mapping(mapper);
    map["t1"] = std::make_shared<provider::LiveProviderSession>(provider::LiveProviderSession{std::move(live)});
  });

  auto other = mapper_for("t2", contracts::RuntimeMode::FullAccess);
  auto port = provider::runtime_session_port(rx.fx().runtime());
  for (auto& command : provider::mapping::open_turn(*other->mapping->provider_mapper()).commands)
    (void)server::dispatch_internal_via_port(rx.fx().runtime(), command);
  auto deltas = std::make_shared<std::atomic<std::uint64_t>>(0);
  support::async::TaskHandle streamer;
  if (streaming)
    streamer = support::async::TaskHandle::spawn(
        rx.fx().io().get_executor(), [other, outbox = std::make_shared<provider::Outbox>(), port, deltas] {
          return stream(other, outbox, port, deltas);
        });
  rx.fx().run_until([] { return false; }, std::chrono::milliseconds(streaming ? 200 : 0));

  claude::PermissionRequest request;
  request.tool_name = "Bash";
  request.input = support::Json::object({{"command", "ls"}});
  int n = 0;
  double total_ms = 0;
  for (auto _ : state) {
    request.tool_use_id = "toolu_" + std::to_string(++n);
    auto asked = provider::mapping::map_permission_request(*mapper->mapping->provider_mapper(), "cli-" + std::to_string(n),
                                                           request);
    (void)server::dispatch_internal_via_port(rx.fx().runtime(), asked.commands.at(0));
    const std::string id = mapper->mapping->provider_mapper()->pending_requests.begin()->first;

    const auto started = Clock::now();
    auto failure = rx.fx().run(provider::answer_approval(rx.reactor(), "t1", id, contracts::ProviderApprovalDecision::Accept));
    const auto elapsed = std::chrono::duration<double>(Clock::now() - started);
    if (failure || script->answers.size() != static_cast<std::size_t>(n)) state.SkipWithError("the answer was not sent");
    state.SetIterationTime(elapsed.count());
    total_ms += elapsed.count() * 1000;
  }
  streamer.stop();
  rx.fx().run_until([&] { return streamer.finished(); }, std::chrono::milliseconds(1000));
  state.counters["mean_ms"] = total_ms / std::max(n, 1);
  state.counters["stream_deltas"] = static_cast<double>(deltas->load());
}
BENCHMARK(BM_ApprovalAnswerToCli)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
