// The answer of a large HTTP snapshot: gzip at the fastest level over JSON shaped like a thread's messages.
#include <benchmark/benchmark.h>

#include <string>

#include "kavri/server/routes/snapshots.hpp"

namespace {

// The size is checked before each message, so the result passes `bytes` by up to one message plus
// the closing brackets; zero gives an empty messages array, still valid JSON.
std::string thread_like_json(std::size_t bytes) {
  std::string out = R"({"snapshotSequence":42,"thread":{"id":"t1","messages":[)";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ',';
    // The file number varies from message to message (0, 919, 838 for i = 0, 1, 2) and repeats
    // after 1,000; eight messages in a row share a turn id.
    out += R"({"id":"m)" + std::to_string(i) + R"(","role":"assistant","text":"Looking at the build output, the )"
           R"(failing step is the link of the test binary; the symbol comes from file )" +
           std::to_string(i * 7919 % 1000) + R"(.cpp","turnId":"turn-)" + std::to_string(i / 8) +
           R"(","streaming":false,"createdAt":"2026-02-01T00:00:01.000Z"})";
  }
  out += "]}}";
  return out;
}

void BM_SnapshotGzipResponse(benchmark::State& state) {
  const std::string json = thread_like_json(static_cast<std::size_t>(state.range(0)));
  const kavri::server::auth::Headers headers = {{"accept-encoding", "gzip, deflate, br"}};
  for (auto _ : state) {
    auto response = kavri::server::routes::snapshot_json_response(headers, json);
    benchmark::DoNotOptimize(response.body.data());
  }
  // Counts the JSON before compression, so the rate is input consumed, not gzip output.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json.size()));
}
BENCHMARK(BM_SnapshotGzipResponse)->Arg(16 << 10)->Arg(1 << 20);

}  // namespace
