// Claude system messages mapped per second: a workflow's progress report of 100 member agents repeated
// unchanged (every member is fingerprinted and found unchanged; only the main row is made), and a mixed
// stream of a running turn (status, retries, thinking estimates, task start, patches, progress, completion).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kavri/provider/mapping/claude_system.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"

namespace {

using kavri::provider::mapping::Json;
using kavri::provider::mapping::ProviderMapper;

// Feeds prepared system messages to map_claude_system_message and counts one item per message.
// This function builds the large progress report that both benchmarks use: one sends nothing else,
// the other mixes it with small messages. In both, a single mapper with an open turn lives through
// the whole run, so what it remembers from earlier messages shapes the later ones. That is the
// point of the repeated report, and it makes the order of the messages matter in the mix.
Json workflow_report(int members) {
  Json message = Json::parse(R"({"type":"system","subtype":"task_progress","task_id":"wf-1","description":"Review the)"
                             R"( change","summary":"Reviewing","last_tool_name":"Read","usage":{"total_tokens":52000,)"
                             R"("tool_uses":40,"duration_ms":61000}})");
  // A reference into the message itself, so the rows pushed below land in the report without a
  // later copy.
  Json& progress = message["workflow_progress"] = Json::array();
  // The values depend on i alone, so two reports of the same size are equal. With 100 members, 34
  // are "done" (0, 3, ... 99) and 66 "running", and the four phases get 25 members each.
  for (int i = 0; i < members; ++i)
    progress.push_back(Json{{"index", i},
                            {"state", i % 3 == 0 ? "done" : "running"},
                            {"label", "Reviewer " + std::to_string(i)},
                            {"model", "claude-sonnet"},
                            {"phase_index", i % 4},
                            {"phase_title", "Phase " + std::to_string(i % 4)},
                            {"last_tool_name", "Grep"},
                            {"tokens", 1000 + i},
                            {"tool_calls", i % 17}});
  return message;
}

ProviderMapper mapper_with_turn() {
  ProviderMapper mapper = kavri::provider::mapping::new_claude_mapper(
      kavri::contracts::ThreadId::trusted("thread-bench"), std::nullopt, kavri::contracts::RuntimeMode::FullAccess,
      std::string("claude-sonnet"));
  // The turn is opened once, here, and its commands are dropped; the benchmarks count or keep only
  // what the system messages produce.
  kavri::provider::mapping::open_turn(mapper);
  return mapper;
}

void BM_WorkflowReportRepeatedUnchanged(benchmark::State& state) {
  ProviderMapper mapper = mapper_with_turn();
  const Json report = workflow_report(100);
  // Left out of the loop and the counter, because the first report is the one time the members are
  // new to this mapper; from then on each iteration measures the unchanged case.
  kavri::provider::mapping::map_claude_system_message(mapper, "task_progress", report);  // members seen once
  std::size_t commands = 0;
  for (auto _ : state) {
    auto out = kavri::provider::mapping::map_claude_system_message(mapper, "task_progress", report);
    commands += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["commands_per_message"] = benchmark::Counter(double(commands) / double(state.iterations()));
}
BENCHMARK(BM_WorkflowReportRepeatedUnchanged);

void BM_SystemMessageMix(benchmark::State& state) {
  ProviderMapper mapper = mapper_with_turn();
  // The order follows one task's life: wf-1 is started, reports progress, is patched and then
  // completes, with messages that name no task in between. The subtype is passed beside the
  // message, so most of the bodies don't repeat it.
  const std::vector<std::pair<std::string, Json>> messages = {
      {"status", Json::parse(R"({"status":"requesting"})")},
      {"thinking_tokens", Json::parse(R"({"estimated_tokens":120})")},
      {"api_retry", Json::parse(R"({"attempt":2,"max_retries":10,"error":"overloaded"})")},
      {"task_started", Json::parse(R"({"task_id":"wf-1","description":"Review the change","task_type":"local_workflow"})")},
      {"task_progress", workflow_report(100)},
      {"task_updated", Json::parse(R"({"task_id":"wf-1","patch":{"status":"paused","is_backgrounded":true}})")},
      {"thinking_tokens", Json::parse(R"({"estimated_tokens":480})")},
      {"task_notification", Json::parse(R"({"task_id":"wf-1","status":"completed","summary":"Done",)"
                                        R"("usage":{"total_tokens":9000,"duration_ms":4000}})")},
      {"init", Json::parse(R"({"session_id":"s"})")},
  };
  std::size_t i = 0;
  for (auto _ : state) {
    // Walks the nine messages in order and starts over: iteration 9 is "status" again, and
    // iteration 12 starts wf-1 anew on the mapper that has already seen it complete. One message
    // in nine is the 100-member report, so the time per item is an average over very unequal
    // messages.
    const auto& [subtype, message] = messages[i++ % messages.size()];
    auto out = kavri::provider::mapping::map_claude_system_message(mapper, subtype, message);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SystemMessageMix);

}  // namespace
