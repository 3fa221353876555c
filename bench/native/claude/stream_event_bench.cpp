// How many stream_event lines of the Claude CLI the stdout reader parses per second (JSON value and message
// variant, as the reader does for every line).
#include <benchmark/benchmark.h>

#include <string>

#include "kavri/claude/message.hpp"

namespace {

const std::string kTextDelta =
    R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"The command printed kavri-tool-ran and the working tree is clean."}},"session_id":"1881ed8d-9aa4-43ef-bdb2-8a0e284b7ef8","parent_tool_use_id":null,"uuid":"5b7d5b1e-2c43-4f0e-9a57-0e4c4d2b5a11"})";

void BM_ParseStreamEventLine(benchmark::State& state) {
  for (auto _ : state) {
    auto message = kavri::claude::parse_claude_line(kTextDelta);
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTextDelta.size()));
}
BENCHMARK(BM_ParseStreamEventLine);

// A large tool input delta (16 KiB of JSON text inside one string).
void BM_ParseLargeStreamEventLine(benchmark::State& state) {
  std::string line = R"({"type":"stream_event","event":{"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":")";
  line += std::string(16 * 1024, 'x');
  line += R"("}},"session_id":"s","parent_tool_use_id":null})";
  for (auto _ : state) {
    auto message = kavri::claude::parse_claude_line(line);
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_ParseLargeStreamEventLine);

}  // namespace
