// The outbox's coalescing of one streamed answer: 100,000 text deltas of one message pushed and taken as one
// batch, alone and interleaved with repeated progress rows of a few tasks.
#include <benchmark/benchmark.h>

#include <vector>

#include "kavri/provider/outbox.hpp"

namespace {

using kavri::contracts::InternalCommand;

// Every delta has the same thread, message and turn id, so the whole batch belongs to one growing
// message; just the command id follows i, which keeps the 100,000 commands distinct.
InternalCommand delta(int i) {
  kavri::contracts::ThreadMessageAssistantDeltaCommand c;
  c.command_id = kavri::contracts::CommandId::trusted("provider:t1:delta:" + std::to_string(i));
  c.thread_id = kavri::contracts::ThreadId::trusted("t1");
  c.message_id = kavri::contracts::MessageId::trusted("assistant:turn-1");
  c.turn_id = kavri::contracts::TurnId::trusted("turn-1");
  c.delta = "token ";
  c.created_at = "2026-01-01T00:00:00.000Z";
  return c;
}

// The command id is the same for every row and the activity id depends on the task, so two rows
// with the same task number repeat one activity.
InternalCommand progress(int task) {
  kavri::contracts::ThreadActivityAppendCommand c;
  c.command_id = kavri::contracts::CommandId::trusted("provider:t1:progress");
  c.thread_id = kavri::contracts::ThreadId::trusted("t1");
  c.activity.id = kavri::contracts::EventId::trusted("task:" + std::to_string(task));
  c.activity.kind = "task.progress";
  c.activity.summary = "Working";
  c.created_at = "2026-01-01T00:00:00.000Z";
  return c;
}

constexpr int kDeltas = 100'000;

void BM_OutboxCoalesceDeltas(benchmark::State& state) {
  std::vector<InternalCommand> commands;
  for (int i = 0; i < kDeltas; ++i) commands.push_back(delta(i));
  for (auto _ : state) {
    state.PauseTiming();
    // Pushing consumes the batch, so each pass works on a copy and `commands` stays full for the
    // next one. The copy and the new empty outbox are made while the clock is paused.
    auto batch = commands;
    kavri::provider::Outbox outbox;
    state.ResumeTiming();
    kavri::provider::push_outbox_items(outbox, std::move(batch));
    auto taken = kavri::provider::take_outbox_items(outbox);
    benchmark::DoNotOptimize(taken);
  }
  state.SetItemsProcessed(state.iterations() * kDeltas);
}
BENCHMARK(BM_OutboxCoalesceDeltas)->Unit(benchmark::kMillisecond);

void BM_OutboxCoalesceDeltasWithProgress(benchmark::State& state) {
  std::vector<InternalCommand> commands;
  for (int i = 0; i < kDeltas; ++i) {
    commands.push_back(delta(i));
    // One row follows every tenth delta, 10,000 in all. Since 10 and 7 share no factor, i = 0, 10,
    // 20, 30 gives tasks 0, 3, 6, 2, and all seven tasks take turns.
    if (i % 10 == 0) commands.push_back(progress(i % 7));
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto batch = commands;
    state.ResumeTiming();
    auto coalesced = kavri::provider::coalesce_outbox_items(std::move(batch));
    benchmark::DoNotOptimize(coalesced);
  }
  // The rate counts the commands going in, 110,000 a pass, not the fewer or equal number that come
  // out.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(commands.size()));
}
BENCHMARK(BM_OutboxCoalesceDeltasWithProgress)->Unit(benchmark::kMillisecond);

}  // namespace
