// Thread search over 10,000 threads holding 1,000,000 messages. The whole scan runs under the engine lock,
// so its time is the lock's hold: a search that finds nothing reads every message; one that finds
// matches everywhere stops at the limit. One message in ten holds non-ASCII text (the full Unicode
// lower-casing path).
#include <benchmark/benchmark.h>

#include <string>

#include "kavri/server/methods/search_threads.hpp"

namespace {

namespace c = kavri::contracts;
using namespace kavri::server::methods;

const c::OrchestrationReadModel& big_model() {
  static const c::OrchestrationReadModel model = [] {
    c::OrchestrationReadModel m;
    constexpr int kThreads = 10'000;
    constexpr int kMessages = 100;
    m.threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      c::OrchestrationThread thread;
      thread.id = c::ThreadId::trusted("thread-" + std::to_string(t));
      thread.project_id = c::ProjectId::trusted("p1");
      thread.title = "Refactor the module number " + std::to_string(t);
      thread.messages.reserve(kMessages);
      for (int i = 0; i < kMessages; ++i) {
        c::OrchestrationMessage message;
        message.id = c::MessageId::trusted("m" + std::to_string(i));
        message.role = i % 2 ? c::OrchestrationMessageRole::Assistant : c::OrchestrationMessageRole::User;
        message.text = i % 10 == 3 ? "Überprüfe die Änderung in Datei " + std::to_string(i) + " und führe die Tests aus"
                                   : "Please look at file " + std::to_string(i) + " and run the tests again, then report";
        message.created_at = "2026-01-01T00:00:00.000Z";
        thread.messages.push_back(std::move(message));
      }
      m.threads.push_back(std::move(thread));
    }
    return m;
  }();
  return model;
}

void run(benchmark::State& state, std::string_view query) {
  const auto& model = big_model();
  const std::string needle = search_needle(query);
  std::size_t found = 0;
  for (auto _ : state) {
    auto result = search_threads_in(model, needle, std::nullopt);
    found = result["matches"].size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["matches"] = static_cast<double>(found);
  state.counters["messages/s"] =
      benchmark::Counter(found == 0 ? 1e6 * static_cast<double>(state.iterations()) : 0, benchmark::Counter::kIsRate);
}

void BM_SearchNoMatch(benchmark::State& state) { run(state, "nothing like this"); }
BENCHMARK(BM_SearchNoMatch)->Unit(benchmark::kMillisecond);

void BM_SearchNoMatchNonAscii(benchmark::State& state) { run(state, "Ärger"); }
BENCHMARK(BM_SearchNoMatchNonAscii)->Unit(benchmark::kMillisecond);

void BM_SearchMatchesEverywhere(benchmark::State& state) { run(state, "run the tests"); }
BENCHMARK(BM_SearchMatchesEverywhere)->Unit(benchmark::kMicrosecond);

}  // namespace
