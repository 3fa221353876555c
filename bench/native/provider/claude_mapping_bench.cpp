// The Claude output mapping on its hot paths: a streamed turn's events (thinking, text, a tool use, usage)
// mapped into commands, and one 1 MB Write input streamed in 100-byte input_json_delta pieces. For the
// input, the mapping parses the whole text again only once every bracket is closed; the last benchmark
// measures what parsing the whole text at every piece would cost, for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kavri/claude/message.hpp"
#include "kavri/provider/mapping/claude_mapping.hpp"
#include "kavri/provider/mapping/claude_streaming.hpp"

namespace {

using kavri::support::Json;
namespace mapping = kavri::provider::mapping;

// Measures the mapping at two depths. streamed_call prepares a whole model call as parsed
// messages, which BM_MapStreamEvents feeds to map_claude_message; BM_StreamedWriteInput skips the
// message layer and feeds bare events to map_stream_event. The input is built before the timed
// loops, while each mapping iteration takes a new mapper from here and opens a turn on it before
// the first event, so no round meets state left by another. The reparse benchmark uses no mapper,
// just text from the same write_input cut at the same piece size.
mapping::ProviderMapper new_mapper() {
  return mapping::new_claude_mapper(kavri::contracts::ThreadId::trusted("t1"), std::nullopt,
                                    kavri::contracts::RuntimeMode::FullAccess, "claude-sonnet-4-5");
}

// Puts the event in its message envelope and parses it while the input is being built, so parsing
// is no part of the mapping time.
kavri::claude::ClaudeProcessEvent stream_event(Json event) {
  Json line = {{"type", "stream_event"}, {"event", std::move(event)}, {"parent_tool_use_id", nullptr}};
  return kavri::claude::MessageEvent{kavri::claude::parse_claude_message(std::move(line))};
}

// One model call: a thinking block in 40 pieces, 400 text deltas, a tool use whose input arrives in 20
// pieces, and the usage.
std::vector<kavri::claude::ClaudeProcessEvent> streamed_call() {
  std::vector<kavri::claude::ClaudeProcessEvent> items;
  items.push_back(stream_event({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "thinking"}}}}));
  for (int i = 0; i < 40; ++i)
    items.push_back(stream_event({{"type", "content_block_delta"},
                                  {"index", 0},
                                  {"delta", {{"type", "thinking_delta"}, {"thinking", "weighing the options here "}}}}));
  items.push_back(stream_event({{"type", "content_block_stop"}, {"index", 0}}));
  items.push_back(stream_event({{"type", "content_block_start"}, {"index", 1}, {"content_block", {{"type", "text"}}}}));
  for (int i = 0; i < 400; ++i)
    items.push_back(stream_event(
        {{"type", "content_block_delta"}, {"index", 1}, {"delta", {{"type", "text_delta"}, {"text", "word "}}}}));
  items.push_back(stream_event({{"type", "content_block_stop"}, {"index", 1}}));
  items.push_back(stream_event({{"type", "content_block_start"},
                                {"index", 2},
                                {"content_block", {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "Bash"}}}}));
  const std::string input = R"({"command":"ls -la /work/app && cat /work/app/config.json","description":"List"})";
  // The text is 80 characters long, so steps of 4 give the 20 pieces; with another length substr
  // would simply shorten the last one.
  for (std::size_t at = 0; at < input.size(); at += 4)
    items.push_back(stream_event({{"type", "content_block_delta"},
                                  {"index", 2},
                                  {"delta", {{"type", "input_json_delta"}, {"partial_json", input.substr(at, 4)}}}}));
  items.push_back(stream_event({{"type", "content_block_stop"}, {"index", 2}}));
  items.push_back(stream_event(
      {{"type", "message_delta"}, {"usage", {{"input_tokens", 1200}, {"cache_read_input_tokens", 30000}, {"output_tokens", 500}}}}));
  // 467 events in all: 42 for the thinking block, 402 for the text, 22 for the tool use and 1 for
  // the usage.
  return items;
}

void BM_MapStreamEvents(benchmark::State& state) {
  const auto items = streamed_call();
  auto& side = *mapping::no_claude_side_events();
  std::size_t commands = 0;
  for (auto _ : state) {
    auto mapper = new_mapper();
    // The commands made by opening the turn are not counted, so commands_per_event below covers
    // the streamed events alone.
    mapping::open_turn(mapper);
    for (const auto& item : items) commands += mapping::map_claude_message(mapper, side, item).commands.size();
    benchmark::DoNotOptimize(mapper);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
  state.counters["commands_per_event"] =
      static_cast<double>(commands) / static_cast<double>(state.iterations() * items.size());
}
BENCHMARK(BM_MapStreamEvents);

// The size bounds the file content, not the JSON. Each 22-character line holds two quotes and a
// newline, which JSON escapes to 25 characters in all, so 1 << 20 bytes of content become about
// 1.19 million bytes of input.
std::string write_input(std::size_t bytes) {
  std::string content;
  while (content.size() < bytes) content += "const value = \"line\";\n";
  return kavri::support::to_json_text(Json{{"file_path", "/work/app/big.js"}, {"content", content}});
}

std::vector<Json> input_pieces(const std::string& input, std::size_t piece) {
  std::vector<Json> events;
  for (std::size_t at = 0; at < input.size(); at += piece)
    events.push_back({{"type", "content_block_delta"},
                      {"index", 0},
                      {"delta", {{"type", "input_json_delta"}, {"partial_json", input.substr(at, piece)}}}});
  return events;
}

void BM_StreamedWriteInput(benchmark::State& state) {
  const std::string input = write_input(static_cast<std::size_t>(state.range(0)));
  const std::vector<Json> events = input_pieces(input, 100);
  const Json start = {{"type", "content_block_start"},
                      {"index", 0},
                      {"content_block", {{"type", "tool_use"}, {"id", "toolu_w"}, {"name", "Write"}}}};
  auto& side = *mapping::no_claude_side_events();
  std::size_t updates = 0;
  for (auto _ : state) {
    auto mapper = new_mapper();
    mapping::open_turn(mapper);
    // Opens the tool-use block at index 0, the index every piece carries, so it has to come before
    // them; its own commands stay out of the count.
    mapping::map_stream_event(mapper, side, start, std::nullopt);
    for (const Json& event : events) updates += mapping::map_stream_event(mapper, side, event, std::nullopt).size();
    benchmark::DoNotOptimize(mapper);
  }
  // Counts the input's JSON text, escapes included, without the event wrapped around each piece.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["pieces"] = static_cast<double>(events.size());
  state.counters["commands"] = static_cast<double>(updates) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StreamedWriteInput)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Parsing the whole text at every 100-byte piece, as if nothing told when it could be complete.
void BM_ReparseWholeInputAtEveryPiece(benchmark::State& state) {
  const std::string input = write_input(static_cast<std::size_t>(state.range(0)));
  std::size_t parsed = 0;
  for (auto _ : state) {
    std::string raw;
    for (std::size_t at = 0; at < input.size(); at += 100) {
      raw.append(input, at, 100);
      // With exceptions off, a prefix that ends too early comes back discarded instead of
      // throwing. Only the last piece closes the object, so parsed grows by one per iteration, yet
      // every attempt reads its prefix to the end.
      parsed += Json::parse(raw, nullptr, false).is_discarded() ? 0 : 1;
    }
  }
  benchmark::DoNotOptimize(parsed);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
// The work grows with the square of the size: 64 << 10 makes 746 pieces and about 28 MB of parsed
// text, 256 << 10 makes 2,980 pieces and about 444 MB. Iterations(1) holds each size to a single
// pass.
BENCHMARK(BM_ReparseWholeInputAtEveryPiece)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
