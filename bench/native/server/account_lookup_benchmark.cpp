// The account lookup's candidate collection on a read model of 5,000 threads, half of them with a stored
// Claude session (two engine-lock sections: the session rows, then one pass over the threads, a stable sort
// and the cut to 200).
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <string>

#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/account_lookup_threads.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/store/store/reads.hpp"

namespace {

namespace lookup_server = kavri::server;
namespace lookup_contracts = kavri::contracts;

// The seeded timestamps and the clock handed to the lookup both come from this instant, so thread
// ages do not depend on the day of the run.
constexpr const char* kLookupBenchNow = "2026-03-01T12:00:00.000Z";

void BM_CollectAccountLookupThreads(benchmark::State& state) {
  lookup_server::testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "userdata");
  auto runtime = lookup_server::open_server_runtime(dir.path() / "userdata");
  if (!runtime) return state.SkipWithError("no runtime");
  lookup_server::ServerIdentity identity;
  identity.state_dir = dir.path() / "userdata";
  identity.server_token = "owner-token-for-the-benchmark";
  auto app = lookup_server::build_server_state(std::move(*runtime), identity);
  const std::int64_t now = *kavri::core::parse_timestamp_ms(kLookupBenchNow);
  // Threads go straight into the read model and sessions straight into the store, without
  // dispatching 5,000 commands. Both are changed inside the engine's `with`.
  app->runtime.engine->with([&](lookup_server::CommandEngine& engine) {
    for (int i = 0; i < 5000; ++i) {
      lookup_contracts::OrchestrationThread thread;
      const std::string id = "t" + std::to_string(i);
      thread.id = lookup_contracts::ThreadId::trusted(id);
      // Ages run from 0 to 47 hours and then repeat: threads 0, 48 and 96 share one timestamp.
      // About 104 threads tie on each hour, which gives the stable sort real ties to keep in
      // order.
      thread.updated_at = kavri::core::format_ms(now - static_cast<std::int64_t>(i % 48) * 3'600'000);
      engine.read_model.threads.push_back(std::move(thread));
      // Even numbers get a session, which makes 2,500 candidates, well above the limit on the
      // list.
      if (i % 2 == 0)
        (void)kavri::store::upsert_provider_session(engine.store,
                                                    {id, "claudeAgent", "s-" + id, std::nullopt, kLookupBenchNow});
    }
  });
  std::size_t kept = 0;
  for (auto _ : state) {
    // An io_context that has run out of work stays stopped until restarted, so each pass makes its
    // own; that small cost is part of the measured time.
    boost::asio::io_context io;
    auto done = boost::asio::co_spawn(
        io, kavri::server::methods::collect_account_lookup_threads(app, [] { return std::string(kLookupBenchNow); }),
        boost::asio::use_future);
    io.run();
    // `run` returns once the coroutine has ended, so `get` does not wait here; it rethrows if the
    // lookup threw.
    kept = done.get().size();
  }
  if (kept != kavri::server::methods::kAccountLookupLimit) state.SkipWithError("not the full list");
}
BENCHMARK(BM_CollectAccountLookupThreads)->Unit(benchmark::kMicrosecond);

}  // namespace
