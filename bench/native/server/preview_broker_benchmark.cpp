// The automation broker's round trip: an agent's request routed to a registered host, queued on its stream,
// answered at once by a host double on the same loop, and handed back with the session's tab kept. Reports
// routed requests per second.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "kavri/server/automation/broker.hpp"
#include "kavri/support/async/queue_async.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

namespace broker_bench_asio = boost::asio;
namespace broker_bench_auto = kavri::server::automation;
using BrokerBenchJson = kavri::support::Json;

// Answers every request item as soon as it arrives.
broker_bench_asio::awaitable<void> broker_bench_host(std::shared_ptr<broker_bench_auto::AutomationBroker> broker,
                                                     std::unique_ptr<broker_bench_auto::PreviewHostRegistration> host) {
  for (;;) {
    std::optional<BrokerBenchJson> item = co_await host->items().recv();
    if (!item) co_return;
    if ((*item)["type"] != "request") continue;
    const BrokerBenchJson& request = (*item)["request"];
    broker->answer_request(host->client_id(), host->connection_id(), request["requestId"].get<std::string>(), true,
                           BrokerBenchJson{{"tabId", "tab_1"}, {"ok", true}}, std::nullopt, "owner");
  }
}

void BM_RoutedRequestsToAnAnsweringHost(benchmark::State& bench) {
  broker_bench_asio::io_context io;
  auto broker = broker_bench_auto::new_automation_broker();
  // Two other hosts of the environment, so that routing has a choice to make.
  std::vector<std::unique_ptr<broker_bench_auto::PreviewHostRegistration>> others;
  for (const char* id : {"other-1", "other-2"}) others.push_back(*broker->register_host(id, "env", std::vector<std::string>{"status"}, "owner"));
  auto host = broker->register_host("window", "env", std::nullopt, "owner");
  broker_bench_asio::co_spawn(io, broker_bench_host(broker, std::move(*host)), broker_bench_asio::detached);
  std::int64_t done = 0;
  for (auto _ : bench) {
    bool answered = false;
    broker_bench_asio::co_spawn(
        io,
        [&]() -> broker_bench_asio::awaitable<void> {
          auto running = broker->request({"env", "thread", "session", "claude"}, "click",
                                         BrokerBenchJson{{"locator", "getByRole('button')"}}, std::nullopt, std::nullopt);
          auto outcome = co_await std::move(running);
          benchmark::DoNotOptimize(outcome);
          answered = outcome.has_value();
        },
        broker_bench_asio::detached);
    io.restart();
    while (!answered && io.run_one() > 0) {
    }
    if (!answered) {
      bench.SkipWithError("request not answered");
      break;
    }
    ++done;
  }
  bench.SetItemsProcessed(done);
  others.clear();
}
BENCHMARK(BM_RoutedRequestsToAnAnsweringHost);

}  // namespace
