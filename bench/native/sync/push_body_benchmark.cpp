// Writing the body of one full push (500 stored events of a generated log, read back as the loop reads them),
// in bytes per second of body written.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kavri/store/store/event_store.hpp"
#include "kavri/store/store/generated_log.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/sync/client.hpp"
#include "kavri/sync/loop.hpp"

namespace {

// Times only the serialising of a batch: the events are made and read back once per benchmark
// call, before the timed loop, and their temporary store is already deleted by then.
constexpr std::size_t kPushBatch = kavri::sync::kMaxPushBatch;

std::vector<kavri::contracts::OrchestrationEvent> full_batch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavri-sync-bench-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so `pattern` holds the real folder name only after
  // this call.
  if (!mkdtemp(pattern.data())) std::abort();
  const std::filesystem::path dir = pattern;
  std::vector<kavri::contracts::OrchestrationEvent> events;
  {
    // The inner scope ends the store's life before remove_all deletes the folder under it.
    auto store = kavri::store::open_store((dir / "kavri.sqlite").string());
    if (!store || !kavri::store::testing::generate_log(*store, {.events = 2000})) std::abort();
    auto read = kavri::store::read_unsynced_events(*store, static_cast<std::int64_t>(kPushBatch));
    // A short batch would skew the figures, so it aborts.
    if (!read || read->size() != kPushBatch) std::abort();
    events = std::move(*read);
  }
  std::filesystem::remove_all(dir);
  return events;
}

void BM_WritePushBody(benchmark::State& state) {
  const auto events = full_batch();
  std::string body;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so later iterations rarely pay for growth.
    body.clear();
    kavri::sync::write_push_body(body, events);
    benchmark::DoNotOptimize(body.data());
  }
  // Uses the last body's size for every iteration: 10 iterations of 2048 bytes count as 20480.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
  state.counters["body_kib"] = static_cast<double>(body.size()) / 1024.0;
  state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_WritePushBody)->Unit(benchmark::kMillisecond);

}  // namespace
