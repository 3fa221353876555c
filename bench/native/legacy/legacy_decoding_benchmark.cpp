// Speed of the legacy record decoders on the records an import spends its time in: activity, session and
// proposed-plan records of 2 to 20 KB, on the text path (read straight from the stored text) and the held
// path (held whole first, then decoded, as an event whose payload precedes its type is), and stepping over a
// large member no record names. Reports bytes per second (MB/s) and records per second.
#include <benchmark/benchmark.h>

#include <string>

#include "kavri/legacy/held.hpp"
#include "kavri/legacy/records.hpp"

namespace {

namespace l = kavri::legacy;

// A JSON string of about `bytes` characters with a few escapes, as tool output and plans hold them.
std::string text_of(std::size_t bytes) {
  std::string out = "\"";
  const std::string line = R"(src/app/module.ts:42:7 - error TS2345: \"x\" is not assignable\n)";
  while (out.size() < bytes) out += line;
  out += "\"";
  return out;
}

std::string activity(std::size_t bytes) {
  return R"({"id":"evt-8c1f","tone":"tool","kind":"tool.completed","summary":"Ran npm test","payload":{)"
         R"("itemType":"command_execution","command":"npm test","exitCode":1,"lines":[1,2,3],"output":)" +
         text_of(bytes) + R"(},"turnId":"turn-3","sequence":812,"createdAt":"2026-03-14T09:26:53.412Z"})";
}

std::string session(std::size_t bytes) {
  return R"({"threadId":"thr-1","status":"error","providerName":"codex","providerInstanceId":"codex",)"
         R"("runtimeMode":"full-access","activeTurnId":null,"lastError":)" +
         text_of(bytes) + R"(,"updatedAt":"2026-03-14T09:26:53.412Z"})";
}

std::string plan(std::size_t bytes) {
  return R"({"id":"plan-1","turnId":"turn-3","planMarkdown":)" + text_of(bytes) +
         R"(,"implementedAt":null,"implementationThreadId":null,"createdAt":"2026-03-14T09:26:53.412Z",)"
         R"("updatedAt":"2026-03-14T09:26:53.412Z"})";
}

template <class Text, class Held>
void run(benchmark::State& state, const std::string& input, Text from_text, Held from_held, bool held) {
  for (auto _ : state) {
    if (held) {
      auto value = l::hold_text(input);
      if (!value) state.SkipWithError(value.error().message().c_str());
      auto record = from_held(*value);
      if (!record) state.SkipWithError(record.error().message().c_str());
      benchmark::DoNotOptimize(record);
    } else {
      auto r = l::legacy_reader(input);
      auto record = from_text(r);
      if (!record) state.SkipWithError(record.error().message().c_str());
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_Activity(benchmark::State& state) {
  run(state, activity(state.range(0)), l::legacy_decode_thread_activity_json, l::legacy_decode_thread_activity_content,
      state.range(1) != 0);
}
void BM_Session(benchmark::State& state) {
  run(state, session(state.range(0)), l::legacy_decode_session_json, l::legacy_decode_session_content,
      state.range(1) != 0);
}
void BM_Plan(benchmark::State& state) {
  run(state, plan(state.range(0)), l::legacy_decode_proposed_plan_json, l::legacy_decode_proposed_plan_content,
      state.range(1) != 0);
}

// Sizes of 2, 8 and 20 KB; the second argument is 0 for the text path, 1 for the held path.
#define KAVRI_LEGACY_SIZES ArgsProduct({{2048, 8192, 20480}, {0, 1}})
BENCHMARK(BM_Activity)->KAVRI_LEGACY_SIZES;
BENCHMARK(BM_Session)->KAVRI_LEGACY_SIZES;
BENCHMARK(BM_Plan)->KAVRI_LEGACY_SIZES;

// A small record carrying one large member it does not name: an object of arrays and strings of about
// `range(0)` bytes, nested a few levels deep, stepped over on the text path.
void BM_SkipUnknownMember(benchmark::State& state) {
  std::string member = "[";
  while (member.size() < static_cast<std::size_t>(state.range(0))) {
    if (member.size() > 1) member += ",";
    member += R"({"k":[1,2.5,-3,true,null,"a \"quoted\" \u00e9 text"],"n":{"m":[[],{}]}})";
  }
  member += "]";
  const std::string input = R"({"threadId":"thr-1","extra":)" + member + R"(,"createdAt":"2026-03-14T09:26:53.412Z"})";
  for (auto _ : state) {
    auto r = l::legacy_reader(input);
    auto record = l::legacy_decode_thread_requested_json(r);
    if (!record) state.SkipWithError(record.error().message().c_str());
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SkipUnknownMember)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
