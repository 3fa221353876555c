// Deciding streamed assistant text, the most frequent command, against a read model of 10,000 threads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kavri/core/decide/decide.hpp"
#include "kavri/core/decide/internal/test_model.hpp"

namespace {

using namespace kavri;
using namespace kavri::contracts;

// Also the modulus for the thread ids in the commands below, so that each command names a thread
// the model holds.
constexpr int kThreads = 10'000;

// Built on the first call and then shared. The benchmark calls it before its loop, which keeps the
// construction out of the timing.
const OrchestrationReadModel& model() {
  static const OrchestrationReadModel m = [] {
    OrchestrationReadModel out;
    core::testing::add_project(out, "project", "/srv/project");
    out.threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
      OrchestrationThread thread;
      thread.id = ThreadId::trusted("thread-" + std::to_string(i));
      thread.project_id = ProjectId::trusted("project");
      thread.title = "Thread";
      thread.model_selection = core::testing::test_model_selection();
      thread.created_at = thread.updated_at = "2026-01-01T00:00:00.000Z";
      out.threads.push_back(std::move(thread));
    }
    // The threads were pushed straight into the vector, so the index is rebuilt once, after the
    // last push.
    core::reindex_read_model(out);
    return out;
  }();
  return m;
}

void BM_DecideAssistantDelta(benchmark::State& state) {
  const auto& m = model();
  std::vector<InternalCommand> commands;
  commands.reserve(1024);
  // The step of 7919 shares no factor with 10,000, so the 1024 commands hit 1024 different threads
  // in scattered order: 0, 7919, 5838 and so on. Neighbouring decisions therefore do not reuse the
  // same thread.
  for (int i = 0; i < 1024; ++i)
    commands.emplace_back(ThreadMessageAssistantDeltaCommand{
        .command_id = CommandId::trusted("provider:delta-" + std::to_string(i)),
        .thread_id = ThreadId::trusted("thread-" + std::to_string((i * 7919) % kThreads)),
        .message_id = MessageId::trusted("message"),
        .delta = "a few words of streamed text",
        .turn_id = TurnId::trusted("turn"),
        .created_at = "2026-03-01T12:00:00.000Z"});
  std::size_t next = 0;
  for (auto _ : state) {
    auto decided = core::decide_internal_command(m, commands[next], OrchestrationActorKind::Provider);
    benchmark::DoNotOptimize(decided);
    next = (next + 1) % commands.size();
  }
  state.counters["decisions/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecideAssistantDelta);

}  // namespace
