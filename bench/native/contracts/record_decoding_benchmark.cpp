// Decoding speed of stored event payloads with the record reader, in MB/s of payload text, with the
// heap allocations per decoded payload (counted by the replaced operator new of this binary).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "kavri/contracts/encode/stored_fields.hpp"

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

// GCC takes the replaced pair for a mismatch of malloc and delete; they match here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kavri::contracts;

// A `thread.activity-appended` payload as the store keeps it: the thread id and the activity, with a
// tool call's payload and a few keys an older or newer writer may have added.
const std::string kActivityPayload = R"({"threadId":"0b6f3c1e-6a43-4f0e-9f54-1d2b8a7c9e10","activity":{"id":"evt-7f3a9c2e-41b8-4a55-8d0e-2c6b1f9a7e34","tone":"tool","kind":"tool.completed","summary":"Ran npm test in packages/contracts","payload":{"itemType":"command_execution","command":"npm test -- --run packages/contracts","exitCode":0,"durationMs":48213,"cwd":"/home/dev/projects/kavricode","output":{"truncated":false,"lines":["✓ 212 tests passed","Duration 4.81s"]},"status":"completed"},"turnId":"turn-3c9e5a10-7b2d-4e61-a8f4-9d0c2b7e1f55","sequence":18234,"createdAt":"2026-03-14T09:26:53.412Z"},"schemaHint":{"v":3}})";

// A `thread.session-set` payload.
const std::string kSessionPayload = R"({"threadId":"0b6f3c1e-6a43-4f0e-9f54-1d2b8a7c9e10","session":{"threadId":"0b6f3c1e-6a43-4f0e-9f54-1d2b8a7c9e10","status":"running","providerName":"codex","providerInstanceId":"codex","runtimeMode":"full-access","activeTurnId":"turn-3c9e5a10-7b2d-4e61-a8f4-9d0c2b7e1f55","lastError":null,"updatedAt":"2026-03-14T09:26:53.412Z"}})";

// A `thread.turn-start-requested`-like payload part: model selection with options and a plan reference.
const std::string kSelectionPayload = R"({"threadId":"0b6f3c1e-6a43-4f0e-9f54-1d2b8a7c9e10","modelSelection":{"instanceId":"codex","model":"gpt-5.6-sol","options":[{"id":"reasoningEffort","value":"high"},{"id":"fastMode","value":true}]},"sourceProposedPlan":{"threadId":"0b6f3c1e-6a43-4f0e-9f54-1d2b8a7c9e10","planId":"plan-9d0c2b7e"},"createdAt":"2026-03-14T09:26:53.412Z"})";

template <class OnKey>
bool decode_payload(const std::string& text, OnKey on_key) {
  JsonReader r(text);
  if (!r.begin_object()) return false;
  while (true) {
    auto key = r.next_key();
    if (!key) return false;
    if (!*key) break;
    if (**key == "threadId") {
      if (!read_as<ThreadId>(r)) return false;
    } else if (!on_key(**key, r)) {
      return false;
    }
  }
  return static_cast<bool>(r.finish());
}

template <class OnKey>
void run(benchmark::State& state, const std::string& text, OnKey on_key) {
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    bool ok = decode_payload(text, on_key);
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("payload failed to decode");
  }
  const auto allocations = g_allocations.load() - before;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["allocs/record"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void BM_ActivityAppendedPayload(benchmark::State& state) {
  run(state, kActivityPayload, [](std::string_view key, JsonReader& r) {
    if (key == "activity") {
      auto a = read_as<OrchestrationThreadActivity>(r);
      benchmark::DoNotOptimize(a);
      return a.has_value();
    }
    return r.skip_value().has_value();
  });
}
BENCHMARK(BM_ActivityAppendedPayload);

void BM_SessionSetPayload(benchmark::State& state) {
  run(state, kSessionPayload, [](std::string_view key, JsonReader& r) {
    if (key == "session") {
      auto s = read_as<OrchestrationSession>(r);
      benchmark::DoNotOptimize(s);
      return s.has_value();
    }
    return r.skip_value().has_value();
  });
}
BENCHMARK(BM_SessionSetPayload);

void BM_ModelSelectionPayload(benchmark::State& state) {
  run(state, kSelectionPayload, [](std::string_view key, JsonReader& r) {
    if (key == "modelSelection") {
      auto m = read_as<ModelSelection>(r);
      benchmark::DoNotOptimize(m);
      return m.has_value();
    }
    if (key == "sourceProposedPlan") {
      auto p = read_as<std::optional<SourceProposedPlanReference>>(r);
      benchmark::DoNotOptimize(p);
      return p.has_value();
    }
    return r.skip_value().has_value();
  });
}
BENCHMARK(BM_ModelSelectionPayload);

// Reading every key and skipping every value: the reader's own cost, which allocates nothing.
void BM_SkipWholePayload(benchmark::State& state) {
  run(state, kActivityPayload, [](std::string_view, JsonReader& r) { return r.skip_value().has_value(); });
}
BENCHMARK(BM_SkipWholePayload);

}  // namespace
