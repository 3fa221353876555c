// Reading and writing stored event payloads for a mix like a busy thread's log: mostly streaming message
// deltas and activities, some whole messages, session changes and turn diffs. Reports events per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kavri/store/payload/event_payload.hpp"

namespace {

using kavri::store::StoredEventBody;

// Builds 100 rows, with i picking the kind by range: 0 to 57 give streamed deltas, 58 to 83
// activities, 84 to 93 whole user messages, 94 to 97 session changes, and 98 and 99 turn diffs. A
// threshold shift of one therefore moves one percent of the mix. Rows of one kind stand together
// rather than interleaved.
std::vector<StoredEventBody> realistic_mix() {
  // Holds a whole key and value, whereas the timestamp below is a bare quoted value that has to
  // follow a key.
  const std::string t = R"("threadId":"5f1c2b7e-8a0d-4c47-9d8e-2b6f0e9a1c33")";
  const std::string at = R"("2026-03-01T09:16:30.250Z")";
  std::vector<StoredEventBody> mix;
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    if (i % 100 < 58) {
      // The raw literal keeps its backslashes, so the quotes and the newline reach the payload as
      // JSON escapes that the decoder has to resolve.
      mix.push_back({"thread.message-sent",
                     "{" + t + R"(,"messageId":"msg-)" + n + R"(","role":"assistant","text":"the next few words of )"
                         R"(the answer, with \"quotes\"\n","turnId":"turn-7","streaming":true,"createdAt":)" +
                         at + R"(,"updatedAt":)" + at + "}"});
    } else if (i % 100 < 84) {
      mix.push_back({"thread.activity-appended",
                     "{" + t + R"(,"activity":{"id":"evt-)" + n + R"(","tone":"tool","kind":"tool.completed",)"
                         R"("summary":"Ran npm test","payload":{"command":"npm test -- --run","detail":{"cwd":)"
                         R"("/home/ana/app","exitCode":0,"files":["src/a.ts","src/b.ts"]},"durationMs":1834},)"
                         R"("turnId":"turn-7","sequence":)" + n + R"(,"createdAt":)" + at + "}}"});
    } else if (i % 100 < 94) {
      // The 1,500 characters of text make these ten rows much longer than the deltas, and turnId
      // is null here instead of a string.
      mix.push_back({"thread.message-sent",
                     "{" + t + R"(,"messageId":"msg-)" + n + R"(","role":"user","text":")" + std::string(1500, 'x') +
                         R"(","attachments":[],"turnId":null,"streaming":false,"createdAt":)" + at +
                         R"(,"updatedAt":)" + at + "}"});
    } else if (i % 100 < 98) {
      mix.push_back({"thread.session-set",
                     "{" + t + R"(,"session":{"threadId":"5f1c2b7e-8a0d-4c47-9d8e-2b6f0e9a1c33","status":"running",)"
                         R"("providerName":"codex","providerInstanceId":"codex","runtimeMode":"full-access",)"
                         R"("activeTurnId":"turn-7","lastError":null,"updatedAt":)" + at + "}}"});
    } else {
      mix.push_back({"thread.turn-diff-completed",
                     "{" + t + R"(,"turnId":"turn-7","checkpointTurnCount":7,"checkpointRef":"refs/kavri/7",)"
                         R"("status":"ready","files":[{"path":"src/a.ts","kind":"modified","additions":12,)"
                         R"("deletions":4},{"path":"src/b.ts","kind":"added","additions":40,"deletions":0}],)"
                         R"("assistantMessageId":"msg-3","completedAt":)" + at + "}"});
    }
  }
  return mix;
}

void BM_DecodeStoredEvents(benchmark::State& state) {
  // Built ahead of the loop, so joining the strings is not timed.
  const auto mix = realistic_mix();
  for (auto _ : state) {
    for (const auto& row : mix) {
      auto body = kavri::store::decode_stored_event_body(row.type, row.payload);
      if (!body) state.SkipWithError(body.error().message().c_str());
      benchmark::DoNotOptimize(body);
    }
  }
  // One iteration handles the whole mix, so 10 iterations count as 1,000 events.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mix.size()));
}
BENCHMARK(BM_DecodeStoredEvents);

void BM_EncodeStoredEvents(benchmark::State& state) {
  std::vector<kavri::contracts::EventBody> bodies;
  // Decoding happens before the timed loop, which then measures encoding alone. Each row has to
  // decode, because the result is dereferenced directly.
  for (const auto& row : realistic_mix()) bodies.push_back(*kavri::store::decode_stored_event_body(row.type, row.payload));
  for (auto _ : state) {
    for (const auto& body : bodies) benchmark::DoNotOptimize(kavri::store::encode_event_payload(body));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bodies.size()));
}
BENCHMARK(BM_EncodeStoredEvents);

}  // namespace
