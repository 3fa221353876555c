// Speed of converting the earlier install's event log: 100,000 mixed event rows per iteration (messages,
// turn starts, sessions, diffs, thread settings and creations, and activities whose payloads hold 2 to 20 KB),
// reported as events per second. "type first" is convert_legacy_event as the import runs it (the composed
// text puts the type before the payload, which is read straight from the text); "payload first" decodes the
// same rows written with the payload before the type (held whole, then decoded) and their metadata.
// The log cycles through 1,000 distinct generated rows so that it fits in memory beside other work.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kavri/legacy/convert.hpp"
#include "kavri/legacy/events.hpp"

namespace convert_bench {

namespace l = kavri::legacy;

// One iteration walks the kDistinct rows 100000 / 1000 = 100 times. Keep this a multiple of
// kDistinct: the loops wrap with i % kDistinct, while bytes_per_pass divides the two as integers
// and would leave out a partial last walk.
constexpr std::size_t kEvents = 100000;
constexpr std::size_t kDistinct = 1000;

// Returns a complete JSON string literal, quotes included, so a caller splices it in as a value.
// The raw string keeps \" and \n as two characters each, which makes them JSON escapes for the
// decoder to undo. Whole 64-byte lines are added until the target is reached, so the result runs
// slightly over: for 2048, 1 + 32 * 64 = 2049, and the closing quote makes 2050.
std::string text_of(std::size_t bytes) {
  std::string out = "\"";
  const std::string line = R"(src/app/module.ts:42:7 - error TS2345: \"x\" is not assignable\n)";
  while (out.size() < bytes) out += line;
  out += "\"";
  return out;
}

// Builds row i from i alone, so each run converts the same log. Cases 0 to 5 take one row in eight
// each and the default takes the other two, which makes a quarter of the rows activities. Values
// are spliced into the JSON unescaped, so they must hold nothing that needs escaping.
l::LegacyEventRow row_of(std::size_t i) {
  const std::string n = std::to_string(i);
  // Carries its own quotes because it is spliced into JSON; the occurred_at column below takes the
  // bare time.
  const std::string at = R"("2026-03-14T09:26:53.412Z")";
  l::LegacyEventRow row;
  row.sequence = static_cast<std::int64_t>(i + 1);
  row.event_id = "evt-" + n;
  row.aggregate_kind = "thread";
  row.stream_id = "thr-" + std::to_string(i % 37);
  row.stream_version = static_cast<std::int64_t>(i);
  row.occurred_at = "2026-03-14T09:26:53.412Z";
  row.command_id = "cmd-" + n;
  // 3 and 8 share no factor, so each event type turns up with both actor kinds.
  row.actor_kind = i % 3 == 0 ? "client" : "provider";
  row.metadata_json = R"({"providerTurnId":"pt-)" + n + R"(","adapterKey":"codex","ingestedAt":)" + at + "}";
  switch (i % 8) {
    case 0:
      row.event_type = "thread.message-sent";
      row.payload_json = R"({"threadId":"thr-1","messageId":"msg-)" + n +
                         R"(","role":"assistant","text":"Done. The tests pass now.","turnId":"turn-3","streaming":false,"createdAt":)" +
                         at + R"(,"updatedAt":)" + at + "}";
      break;
    case 1:
      row.event_type = "thread.turn-start-requested";
      row.payload_json = R"({"threadId":"thr-1","messageId":"msg-)" + n +
                         R"(","modelSelection":{"provider":"codex","model":"gpt-5","options":{"reasoningEffort":"high","fastMode":true}},"runtimeMode":"full-access","interactionMode":"default","createdAt":)" +
                         at + "}";
      break;
    case 2:
      row.event_type = "thread.session-set";
      row.payload_json = R"({"threadId":"thr-1","session":{"threadId":"thr-1","status":"running","providerName":"codex","runtimeMode":"full-access","activeTurnId":"turn-3","lastError":null,"updatedAt":)" +
                         at + "}}";
      break;
    case 3:
      row.event_type = "thread.turn-diff-completed";
      row.payload_json = R"({"threadId":"thr-1","turnId":"turn-3","checkpointTurnCount":3,"checkpointRef":"refs/kavri/3","status":"ready","files":[{"path":"src/a.ts","kind":"modified","additions":12,"deletions":3},{"path":"src/b.ts","kind":"added","additions":40,"deletions":0}],"assistantMessageId":"msg-)" +
                         n + R"(","completedAt":)" + at + "}";
      break;
    case 4:
      row.event_type = "thread.meta-updated";
      row.payload_json = R"({"threadId":"thr-1","title":"Fix the failing tests","branch":"fix/tests","worktreePath":null,"updatedAt":)" + at + "}";
      break;
    case 5:
      row.event_type = "thread.created";
      row.payload_json = R"({"threadId":"thr-)" + n +
                         R"(","projectId":"prj-1","title":"New thread","modelSelection":{"instanceId":"codex","model":"gpt-5"},"runtimeMode":"full-access","interactionMode":"default","branch":null,"worktreePath":null,"createdAt":)" +
                         at + R"(,"updatedAt":)" + at + "}";
      break;
    default:
      row.event_type = "thread.activity-appended";
      // The output asks for 2048 + (i * 7919) % 18432 bytes, which stays within 2048 to 20479 and
      // jumps between neighbouring activities: i = 6 gives 47514 % 18432 = 10650, so 12698.
      row.payload_json = R"({"threadId":"thr-1","activity":{"id":"act-)" + n +
                         R"(","tone":"tool","kind":"tool.completed","summary":"Ran npm test","payload":{"itemType":"command_execution","command":"npm test","exitCode":1,"output":)" +
                         text_of(2048 + (i * 7919) % (18 * 1024)) + R"(},"turnId":"turn-3","sequence":)" + n +
                         R"(,"createdAt":)" + at + "}}";
  }
  return row;
}

// The log is generated on the first call and shared by reference afterwards. Both benchmarks call
// this before their timed loop, which keeps generation out of the measurement.
const std::vector<l::LegacyEventRow>& rows() {
  static const std::vector<l::LegacyEventRow> log = [] {
    std::vector<l::LegacyEventRow> out;
    for (std::size_t i = 0; i < kDistinct; ++i) out.push_back(row_of(i));
    return out;
  }();
  return log;
}

// Counts payload and metadata text only, not the other columns, and scales one walk of the log by
// 100.
std::size_t bytes_per_pass() {
  std::size_t bytes = 0;
  for (const auto& row : rows()) bytes += row.payload_json.size() + row.metadata_json.size();
  return bytes * (kEvents / kDistinct);
}

void BM_ConvertTypeFirst(benchmark::State& state) {
  const auto& log = rows();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kEvents; ++i) {
      auto event = l::convert_legacy_event(log[i % kDistinct]);
      if (!event) state.SkipWithError(event.error().to_string().c_str());
      benchmark::DoNotOptimize(event);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEvents));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_per_pass()));
}

// The texts are composed before timing starts and in log order, so texts[k] and
// log[k].metadata_json belong to the same row.
void BM_ConvertPayloadFirst(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& row : rows())
    texts.push_back(R"({"payload":)" + row.payload_json + R"(,"type":")" + row.event_type + R"("})");
  const auto& log = rows();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kEvents; ++i) {
      auto body = l::legacy_decode_tagged_event_json(texts[i % kDistinct]);
      if (!body) state.SkipWithError(body.error().message().c_str());
      auto metadata = l::legacy_decode_event_metadata_json(log[i % kDistinct].metadata_json);
      if (!metadata) state.SkipWithError(metadata.error().message().c_str());
      benchmark::DoNotOptimize(body);
      benchmark::DoNotOptimize(metadata);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEvents));
  // Uses the same byte count as the type-first run, without the few bytes of the wrapper around
  // each payload, so the two rates divide by equal work.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_per_pass()));
}

}  // namespace convert_bench

BENCHMARK(convert_bench::BM_ConvertTypeFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(convert_bench::BM_ConvertPayloadFirst)->Unit(benchmark::kMillisecond);
