// The event store's hot paths on a real file: appending single-event commands (WAL, synchronous
// NORMAL, one transaction and receipt each), and replaying a 1,000,000-event log in pages of 2000
// into the read model as the server does at start. Reports events per second and peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/envelope/pending_event.hpp"
#include "kavri/core/projection/apply.hpp"
#include "kavri/store/store/append.hpp"
#include "kavri/store/store/reads.hpp"

namespace {

namespace c = kavri::contracts;
namespace store = kavri::store;

// Removed at exit; kept in a leaked string so that it outlives the static destructors.
std::filesystem::path bench_dir() {
  // The initializer runs once, on the first call, so every store opened in this process shares one
  // directory.
  static const std::string* dir = [] {
    auto* pattern = new std::string((std::filesystem::temp_directory_path() / "kavri-store-bench-XXXXXX").string());
    // mkdtemp overwrites the trailing X characters in place, which is why the pattern sits in a
    // writable string.
    if (!mkdtemp(pattern->data())) std::abort();
    // The handler reads dir only at exit, long after the initializer that registers it has
    // assigned the pointer. The error_code overload keeps a failed removal from throwing out of
    // the handler.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*dir, ignored);
    });
    return pattern;
  }();
  return *dir;
}

store::EventStore open(const std::string& name) {
  // The name is relative to the benchmark directory, so opening the same name again reaches the
  // file written earlier. That is how the log built once is read by both log benchmarks.
  auto opened = store::open_store((bench_dir() / name).string());
  if (!opened) std::abort();
  return std::move(*opened);
}

// Only the thread and message ids vary. Role, text, turn and times are fixed, so the events differ
// in size by no more than their ids.
c::EventBody message(const std::string& thread, const std::string& id) {
  c::ThreadMessageSent m;
  m.thread_id = c::ThreadId::trusted(thread);
  m.message_id = c::MessageId::trusted(id);
  m.role = c::OrchestrationMessageRole::Assistant;
  m.text = "the next few words of the answer, with \"quotes\"\n";
  m.turn_id = c::TurnId::trusted("turn-7");
  m.streaming = true;
  m.created_at = m.updated_at = "2026-03-01T09:16:30.250Z";
  return m;
}

void BM_AppendSingleEventCommand(benchmark::State& state) {
  // The thread index in the name gives each benchmark thread its own file, so they do not compete
  // for one database's write lock.
  auto s = open("append-" + std::to_string(state.thread_index()) + ".sqlite");
  std::int64_t n = 0;
  for (auto _ : state) {
    // The command id doubles as the message id: the third iteration appends message cmd-3 under
    // command cmd-3. Building the event is part of the timed work.
    std::string command = "cmd-" + std::to_string(++n);
    auto pending = kavri::core::build_pending_event(c::OrchestrationAggregateKind::Thread, "thread-1",
                                                    "2026-03-01T09:16:30.250Z", c::CommandId::trusted(command),
                                                    c::OrchestrationActorKind::Provider, message("thread-1", command));
    auto stored = store::append_events(s, {std::move(pending)}, c::CommandId::trusted(command));
    if (!stored) state.SkipWithError(store::store_error_display(stored.error()).c_str());
  }
  state.counters["commands/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppendSingleEventCommand)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

constexpr std::int64_t kLogSize = 1'000'000;
constexpr std::int64_t kThreads = 500;

// 500 projects' threads created through the store, then the rest of the log copied in bulk from one
// stored message and one stored activity per thread, with fresh ids: a log shaped like months of use.
std::string build_large_log() {
  const std::string name = "replay.sqlite";
  auto s = open(name);
  // Each thread gets three events, 1,500 in total, through the normal append path. They also serve
  // as the templates for the bulk copy.
  for (std::int64_t t = 0; t < kThreads; ++t) {
    std::string thread = "thread-" + std::to_string(t);
    c::ThreadCreated created;
    created.thread_id = c::ThreadId::trusted(thread);
    created.project_id = c::ProjectId::trusted("project-1");
    created.title = "A thread";
    created.model_selection = c::ModelSelection{c::ProviderInstanceId::trusted("claudeAgent"), "claude-sonnet", std::nullopt};
    created.created_at = created.updated_at = "2026-03-01T09:16:30.250Z";
    c::ThreadActivityAppended activity;
    activity.thread_id = created.thread_id;
    activity.activity.id = c::EventId::trusted("a-" + thread);
    activity.activity.tone = c::OrchestrationThreadActivityTone::Tool;
    activity.activity.kind = "tool.completed";
    activity.activity.summary = "Ran npm test";
    activity.activity.payload = c::make_json_value(*kavri::support::parse_json(
        R"({"command":"npm test -- --run","detail":{"cwd":"/home/ana/app","exitCode":0},"durationMs":1834})"));
    activity.activity.created_at = "2026-03-01T09:16:30.250Z";
    std::vector<kavri::core::PendingEvent> batch;
    // The order matters: the message and the activity must follow the creation event to land on
    // stream versions 1 and 2, which the copy below selects.
    for (c::EventBody body : {c::EventBody(created), message(thread, "m-" + thread), c::EventBody(activity)})
      batch.push_back(kavri::core::build_pending_event(c::OrchestrationAggregateKind::Thread, thread,
                                                       "2026-03-01T09:16:30.250Z", c::CommandId::trusted("c-" + thread),
                                                       c::OrchestrationActorKind::Provider, std::move(body)));
    if (!store::append_events(s, std::move(batch), c::CommandId::trusted("c-" + thread))) std::abort();
  }
  // Each copy round takes the templates (stream versions 1 and 2) and gives every copy its own ids.
  const std::int64_t rounds = (kLogSize - 3 * kThreads) / (2 * kThreads);
  // Adding 2 * i to the version keeps each stream gapless: round 1 yields versions 3 and 4, round
  // 998 yields 1997 and 1998. Copies start at 3, so they never match the template filter. Activity
  // ids are new in every round, but message ids use the integer i / 20, so rounds 20 to 39 share
  // one id and read as 20 deltas of one message. Ordering by round first interleaves the threads.
  auto copy = s.db().execute(
      "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < " + std::to_string(rounds) +
      ") INSERT INTO events (event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at, "
      "command_id, causation_event_id, correlation_id, actor_kind, payload_json, metadata_json) "
      "SELECT e.event_id || '-' || r.i, e.aggregate_kind, e.aggregate_id, e.stream_version + 2 * r.i, e.event_type, "
      "e.occurred_at, e.command_id || '-' || r.i, NULL, e.command_id || '-' || r.i, e.actor_kind, "
      "CASE e.event_type WHEN 'thread.message-sent' THEN json_set(e.payload_json, '$.messageId', "
      "json_extract(e.payload_json, '$.messageId') || '-' || (r.i / 20)) "
      "ELSE json_set(e.payload_json, '$.activity.id', json_extract(e.payload_json, '$.activity.id') || '-' || r.i) END, "
      "e.metadata_json FROM r, events e WHERE e.stream_version IN (1, 2) ORDER BY r.i, e.sequence");
  if (!copy) std::abort();
  return name;
}

// On Linux ru_maxrss is in KiB. It is a high-water mark for the whole process and does not fall
// when memory is freed.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const std::string& large_log() {
  // The first benchmark to ask pays for building the log, and later calls reuse the name. Callers
  // ask before their timed loop, which keeps the build out of the figures.
  static const std::string name = build_large_log();
  return name;
}

// The reads and row decoding alone, to tell them apart from the fold.
void BM_ReadLogPages(benchmark::State& state) {
  auto s = open(large_log());
  std::int64_t count = 0;
  for (auto _ : state) {
    // Reset for each pass, so count ends as the size of one pass and the rate below can multiply
    // it by the iterations.
    count = 0;
    for (std::int64_t after = 0;;) {
      auto page = store::read_events_after(s, after, 2000);
      if (!page) {
        state.SkipWithError(store::store_error_display(page.error()).c_str());
        return;
      }
      // An empty page marks the end, so a pass makes one read beyond the last row: 999,500 events
      // take 500 pages, the last with 1,500 rows, plus the empty one.
      if (page->empty()) break;
      count += static_cast<std::int64_t>(page->size());
      // The next page starts after this sequence, which relies on pages being in ascending order.
      after = static_cast<std::int64_t>(page->back().sequence);
    }
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(count * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadLogPages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReplayLogIntoReadModel(benchmark::State& state) {
  auto s = open(large_log());
  const auto count = store::count_events(s).value();
  // Taken after the log exists, so the growth reported below is only what the replay adds above
  // the highest point the process had already reached.
  long before = peak_rss_kib();
  for (auto _ : state) {
    // A fresh model for each pass makes the fold start from nothing, as the cursor does.
    c::OrchestrationReadModel model;
    std::int64_t after = 0;
    for (;;) {
      auto page = store::read_events_after(s, after, 2000);
      if (!page) {
        state.SkipWithError(store::store_error_display(page.error()).c_str());
        return;
      }
      if (page->empty()) break;
      // Events are applied one at a time in log order, and the page is dropped before the next is
      // read, so memory growth comes mainly from the model.
      for (const auto& event : *page) kavri::core::apply_event_to_read_model(model, event);
      after = static_cast<std::int64_t>(page->back().sequence);
    }
    benchmark::DoNotOptimize(model.snapshot_sequence);
  }
  state.counters["events"] = static_cast<double>(count);
  // The count was read from the store up front, so the loop carries no counting of its own.
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(count * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
}
// One iteration is fixed because a single pass already covers the whole log.
BENCHMARK(BM_ReplayLogIntoReadModel)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
