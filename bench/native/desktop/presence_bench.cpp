// The presence daemon's receive path: cutting frames off the receive buffer as the Discord socket delivers
// them. One 1 MiB frame arriving in 4,096-byte reads, and 10,000 small frames arriving in one read.
#include <benchmark/benchmark.h>

#include "kavri/desktop/presence/discord_ipc.hpp"

namespace {

using kavri::desktop::presence::encode_ipc_frame;
using kavri::desktop::presence::IpcFrameAssembler;
using kavri::support::Json;

void BM_PresenceLargeFrameIn4KiBReads(benchmark::State& state) {
  // The largest payload a reply may announce: a JSON string filling 1 MiB.
  const std::string frame = encode_ipc_frame(1, Json(std::string(1'048'576 - 2, 'x')));
  for (auto _ : state) {
    IpcFrameAssembler assembler;
    std::size_t frames = 0;
    for (std::size_t at = 0; at < frame.size(); at += 4096) {
      assembler.append(std::string_view(frame).substr(at, 4096));
      while (auto cut = assembler.next_frame()) frames += cut->payload.size() > 0;
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_PresenceLargeFrameIn4KiBReads);

void BM_PresenceSmallFramesInOneRead(benchmark::State& state) {
  std::string read;
  for (int index = 0; index < 10'000; ++index) read += encode_ipc_frame(1, Json{{"evt", "ACTIVITY_JOIN"}, {"n", index}});
  for (auto _ : state) {
    IpcFrameAssembler assembler;
    assembler.append(read);
    std::size_t frames = 0;
    while (auto cut = assembler.next_frame()) ++frames;
    benchmark::DoNotOptimize(frames);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 10'000));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read.size()));
}
BENCHMARK(BM_PresenceSmallFramesInOneRead);

}  // namespace
