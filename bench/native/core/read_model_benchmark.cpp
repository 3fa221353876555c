// Folding a realistic event log into the read model, and building the shell snapshot of a large one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kavri/contracts/encode/values.hpp"
#include "kavri/core/shell/shell_lists.hpp"
#include "kavri/core/testing/orchestration_builders.hpp"
#include "kavri/core/time/time.hpp"

namespace {

using namespace kavri::core;
using namespace kavri::core::testing;

std::string time_at(std::uint64_t n) {
  return format_ms(1'767'225'600'000 + static_cast<std::int64_t>(n));  // 2026-01-01 plus n milliseconds
}

// About 100,000 events over 40 threads: turns made of a user message, a running session, streamed
// assistant deltas, tool activities with JSON payloads, a final message, a checkpoint and a ready session.
std::vector<OrchestrationEvent> realistic_log(std::size_t target) {
  std::vector<OrchestrationEvent> log;
  // The loop checks the size only between turns, and a turn adds 65 events. A turn that starts at
  // target - 1 ends at target + 64, so the log never outgrows this reservation.
  log.reserve(target + 64);
  std::uint64_t seq = 0;
  std::uint64_t clock = 0;
  // Numbers events from 1 without gaps and moves the clock 7 ms for each. The body is built before
  // push runs, so seq and clock inside a body still hold the values of the previous event.
  auto push = [&](EventBody body) { log.push_back(event(++seq, time_at(clock += 7), std::move(body))); };
  push(project_created("p1"));
  const int threads = 40;
  for (int t = 0; t < threads; ++t) push(thread_created("thread-" + std::to_string(t)));
  std::uint64_t turn = 0;
  // Stops at the first whole turn that reaches the target, so no turn is cut short. With 100,000
  // the log gets 41 setup events and 1538 turns, 100,011 events in all.
  while (log.size() < target) {
    // Uses the counter before the next line steps it: turn-1 goes to thread-0, turn-40 to
    // thread-39 and turn-41 to thread-0 again. Turns rotate over the threads but do not overlap.
    const std::string thread = "thread-" + std::to_string(turn % threads);
    const std::string turn_id = "turn-" + std::to_string(++turn);
    const std::string now = time_at(clock);
    push(message_sent(thread, "user-" + turn_id, OrchestrationMessageRole::User, "Please fix the failing test", false, now));
    push(session_set(thread, OrchestrationSessionStatus::Running, turn_id, now));
    // Six steps of ten events each: a tool start, eight text deltas and a tool completion. The
    // suffixes "-s" and "-c" give start and completion separate ids, so they are two rows and not
    // an update of one.
    for (int step = 0; step < 6; ++step) {
      std::string id = turn_id + "-tool-" + std::to_string(step);
      push(activity_appended(thread, activity(id + "-s", "tool.started",
                                              R"({"toolName":"bash","input":{"command":"npm test -- --run"},"itemId":"item-1"})",
                                              time_at(clock), seq)));
      // The message id depends on the turn alone, so the 48 deltas of all six steps belong to one
      // message.
      for (int d = 0; d < 8; ++d)
        push(message_sent(thread, "assistant-" + turn_id, OrchestrationMessageRole::Assistant, "some streamed text ",
                          true, time_at(clock), turn_id));
      push(activity_appended(thread, activity(id + "-c", "tool.completed",
                                              R"({"toolName":"bash","exitCode":0,"output":"ok","durationMs":1234})",
                                              time_at(clock), seq)));
    }
    // Closes the streamed message: the same id, streaming off and no further text.
    push(message_sent(thread, "assistant-" + turn_id, OrchestrationMessageRole::Assistant, "", false, time_at(clock), turn_id));
    push(turn_diff(thread, turn_id, turn, OrchestrationCheckpointStatus::Ready, time_at(clock)));
    push(session_set(thread, OrchestrationSessionStatus::Ready, std::nullopt, time_at(clock)));
  }
  return log;
}

// Replays the log from an empty model in each iteration, so the time includes growing the model
// and freeing it again. The log itself is built once, outside the loop.
void BM_FoldRealisticEvents(benchmark::State& state) {
  const auto log = realistic_log(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    OrchestrationReadModel model;
    for (const auto& e : log) apply_event_to_read_model(model, e);
    benchmark::DoNotOptimize(model.snapshot_sequence);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
  // Shows the real length of the log, which is a little above the argument because the last turn
  // is completed.
  state.counters["events"] = static_cast<double>(log.size());
}
BENCHMARK(BM_FoldRealisticEvents)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The shape of replaying a long stored log: per thread, one streamed assistant delta (twenty to a message)
// and one activity with a fresh id per round, so every work log fills up and then trims on each append.
void BM_FoldReplayMix(benchmark::State& state) {
  const int threads = 100;
  // A round adds two events to each of the 100 threads, so an argument of 400,000 gives 2000
  // rounds. With one creation event per thread the log holds 400,100 events, exactly what is
  // reserved below.
  const int rounds = static_cast<int>(state.range(0)) / (2 * threads);
  std::vector<OrchestrationEvent> log;
  log.reserve(static_cast<std::size_t>(threads) * (2 * rounds + 1));
  std::uint64_t seq = 0;
  // All events share one timestamp, so the event sequence is what tells them apart in order.
  const std::string at = time_at(0);
  for (int t = 0; t < threads; ++t) log.push_back(event(++seq, at, thread_created("thread-" + std::to_string(t))));
  for (int r = 0; r < rounds; ++r) {
    // The threads are the inner loop, so neighbouring rounds of one thread lie 200 events apart
    // and the fold has to find another thread after every two events.
    for (int t = 0; t < threads; ++t) {
      const std::string thread = "thread-" + std::to_string(t);
      // The division groups the deltas: rounds 0 to 19 extend message 0 of the thread and rounds
      // 20 to 39 message 1.
      log.push_back(event(++seq, at,
                          message_sent(thread, "m-" + thread + "-" + std::to_string(r / 20), OrchestrationMessageRole::Assistant,
                                       "the next few words of the answer\n", true, at, "turn-7")));
      log.push_back(event(++seq, at,
                          activity_appended(thread, activity("a-" + thread + "-" + std::to_string(r), "tool.completed",
                                                             R"({"command":"npm test","detail":{"exitCode":0},"durationMs":1834})",
                                                             at))));
    }
  }
  for (auto _ : state) {
    OrchestrationReadModel model;
    for (const auto& e : log) apply_event_to_read_model(model, e);
    benchmark::DoNotOptimize(model.snapshot_sequence);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
// The two lengths show whether the cost per event stays level as the log grows. The items per
// second should be compared, not the times.
BENCHMARK(BM_FoldReplayMix)->Arg(400'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

// A thread whose work log is full: every append also trims it, scanning for sub-agent entries first.
void BM_AppendToFullWorkLog(benchmark::State& state) {
  OrchestrationReadModel model;
  std::uint64_t seq = 0;
  apply_event_to_read_model(model, event(++seq, time_at(0), thread_created("t1")));
  // These entries fill the log before timing starts. The scenario depends on 900 reaching the
  // limit at which the fold trims; if that limit is raised above it, this count has to rise too.
  for (int i = 0; i < 900; ++i) {
    // Stepped in its own statement because the next call uses seq several times, and C++ does not
    // fix the order in which arguments are evaluated.
    ++seq;
    apply_event_to_read_model(model, event(seq, time_at(seq),
                                           activity_appended("t1", activity("warm-" + std::to_string(i), "tool.completed",
                                                                            R"({"toolName":"bash","exitCode":0})",
                                                                            time_at(seq), seq))));
  }
  std::vector<OrchestrationEvent> appends;
  // Built beforehand so that the loop times the fold and not the making of events. There are more
  // ids here than the 900 entries above, so a log of that size cannot still hold the whole pool
  // when the index wraps.
  for (int i = 0; i < 1000; ++i) {
    ++seq;
    appends.push_back(event(seq, time_at(seq),
                            activity_appended("t1", activity("next-" + std::to_string(i), "tool.completed",
                                                             R"({"toolName":"bash","exitCode":0})", time_at(seq), seq))));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    // The model is kept from one iteration to the next, since a reset would bring back the filling
    // phase.
    apply_event_to_read_model(model, appends[next]);
    next = (next + 1) % appends.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_AppendToFullWorkLog);

// A full work log where every tenth entry names a sub-agent: each append evicts the first sub-agent entry
// instead of the oldest, and every other append is itself a sub-agent entry, so their share stays steady.
void BM_AppendToFullWorkLogWithSubAgents(benchmark::State& state) {
  OrchestrationReadModel model;
  std::uint64_t seq = 0;
  apply_event_to_read_model(model, event(++seq, time_at(0), thread_created("t1")));
  // Steps seq first, so the event, its time and its activity carry the same number. It captures
  // seq by reference, which lets the warm entries and the appends share one unbroken sequence.
  auto entry = [&](const std::string& id, bool sub_agent) {
    ++seq;
    return event(seq, time_at(seq),
                 activity_appended("t1", activity(id, "task.progress",
                                                  sub_agent ? R"({"agentId":"agent-3","status":"running"})"
                                                            : R"({"toolName":"bash","exitCode":0})",
                                                  time_at(seq), seq)));
  };
  for (int i = 0; i < 900; ++i) apply_event_to_read_model(model, entry("warm-" + std::to_string(i), i % 10 == 0));
  std::vector<OrchestrationEvent> appends;
  // The pool has an even size, so sub-agent and plain entries still alternate when the index wraps
  // from 1999 to 0.
  for (int i = 0; i < 2000; ++i) appends.push_back(entry("next-" + std::to_string(i), i % 2 == 0));
  std::size_t next = 0;
  for (auto _ : state) {
    apply_event_to_read_model(model, appends[next]);
    next = (next + 1) % appends.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_AppendToFullWorkLogWithSubAgents);

// Updating entries of a full work log by id with their keys unchanged (a tool row taking its result).
void BM_UpdateInFullWorkLog(benchmark::State& state) {
  OrchestrationReadModel model;
  std::uint64_t seq = 0;
  apply_event_to_read_model(model, event(++seq, time_at(0), thread_created("t1")));
  std::vector<OrchestrationEvent> updates;
  for (int i = 0; i < 900; ++i) {
    ++seq;
    const std::string id = "tool-" + std::to_string(i);
    apply_event_to_read_model(model, event(seq, time_at(seq),
                                           activity_appended("t1", activity(id, "tool.started", R"({"toolName":"bash"})",
                                                                            time_at(seq), seq))));
    // Made in the same pass as the entry it updates, while seq still has that entry's value. This
    // is what keeps id, time and sequence equal between the two; a separate loop with a running
    // seq would change them.
    updates.push_back(event(seq, time_at(seq),
                            activity_appended("t1", activity(id, "tool.completed", R"({"toolName":"bash","exitCode":0})",
                                                             time_at(seq), seq))));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    // The first 900 iterations turn started rows into completed ones; later passes write the same
    // completed rows again.
    apply_event_to_read_model(model, updates[next]);
    next = (next + 1) % updates.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_UpdateInFullWorkLog);

// 1,000 live threads with 900 activities each: tool rows, approvals, task lifecycle rows of a few agents
// and turn phases, the mix the shell's derived values scan.
const OrchestrationReadModel& large_model() {
  // Building 900,000 activities is costly, so the model is made once, on first use, and shared by
  // both shell benchmarks. It is const because they must see the same data.
  static const OrchestrationReadModel model = [] {
    OrchestrationReadModel m;
    m.updated_at = time_at(0);
    apply_event_to_read_model(m, event(1, time_at(0), project_created("p1")));
    std::uint64_t seq = 1;
    for (int t = 0; t < 1000; ++t) {
      const std::string thread = "thread-" + std::to_string(t);
      seq += 1;
      apply_event_to_read_model(m, event(seq, time_at(seq), thread_created(thread)));
      seq += 1;
      apply_event_to_read_model(
          m, event(seq, time_at(seq), session_set(thread, OrchestrationSessionStatus::Running, "turn-1", time_at(seq))));
      // Fetched anew for each thread and used only within this pass, since adding the next thread
      // may move the stored ones. The lookup needs the creation event above to have been applied.
      OrchestrationThread& th = *find_thread(m, thread);
      // The rows are pushed directly and not sent through the fold, which avoids its work on each
      // append. In return, this code itself has to keep them in order of sequence and time.
      th.activities.reserve(900);
      for (int i = 0; i < 900; ++i) {
        std::string id = thread + "-a" + std::to_string(i);
        // Of the twelve possible names four reach a row: started rows use task-2 and task-8,
        // progress rows task-3 and task-9.
        std::string task = "task-" + std::to_string(i % 12);
        // The six kinds take turns, so each thread has 150 rows of each.
        switch (i % 6) {
          case 0:
            th.activities.push_back(activity(id, "approval.requested", R"({"requestId":"r)" + std::to_string(i) + R"("})",
                                             time_at(i), i, "turn-1"));
            break;
          case 1:
            // Names the request of the row just before it: row 7 resolves r6. No approval is left
            // open in any thread.
            th.activities.push_back(activity(id, "approval.resolved", R"({"requestId":"r)" + std::to_string(i - 1) + R"("})",
                                             time_at(i), i, "turn-1"));
            break;
          case 2:
            th.activities.push_back(activity(id, "task.started",
                                             R"({"agentKind":"agent","taskId":")" + task + R"(","title":"Explorer","taskType":"local_agent"})",
                                             time_at(i), i, "turn-1"));
            break;
          case 3:
            th.activities.push_back(activity(id, "task.progress",
                                             R"({"agentKind":"agent","taskId":")" + task + R"(","status":"running","usage":{"tool_uses":3}})",
                                             time_at(i), i, "turn-1"));
            break;
          case 4:
            th.activities.push_back(activity(id, "turn.phase", R"({"phase":"tool","label":"Running tests"})", time_at(i), i, "turn-1"));
            break;
          default:
            th.activities.push_back(activity(id, "tool.completed", R"({"toolName":"bash","exitCode":0})", time_at(i), i, "turn-1"));
        }
      }
    }
    return m;
  }();
  return model;
}

// Fetches the model before the loop, so building it is not timed. One item is one thread, and an
// iteration counts 1000 of them.
void BM_BuildShellSnapshot(benchmark::State& state) {
  const auto& model = large_model();
  for (auto _ : state) {
    auto snapshot = build_shell_lists(model, false);
    benchmark::DoNotOptimize(snapshot.threads.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * model.threads.size()));
}
BENCHMARK(BM_BuildShellSnapshot)->Unit(benchmark::kMillisecond);

// Does the work of BM_BuildShellSnapshot and then encodes the result, so the difference between
// the two times is the cost of encoding.
void BM_BuildAndEncodeShellSnapshot(benchmark::State& state) {
  const auto& model = large_model();
  for (auto _ : state) {
    auto value = kavri::contracts::into_shell_snapshot_value(build_shell_lists(model, false));
    benchmark::DoNotOptimize(value.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * model.threads.size()));
}
BENCHMARK(BM_BuildAndEncodeShellSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
