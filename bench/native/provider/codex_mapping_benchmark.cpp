// The Codex mapping of one streamed turn: the app-server's notifications (already read into messages) become
// thread commands. A turn is its start, 10,000 text deltas, the message's completion, a token-usage update and
// its completion.
#include <benchmark/benchmark.h>

#include "kavri/provider/codex_mapper.hpp"
#include "kavri/provider/mapping/codex_messages.hpp"
#include "kavri/support/json.hpp"

namespace {

using namespace kavri;
using support::Json;

// Builds one turn's notifications in memory and times their mapping, message by message, into
// commands. The turn is made once, before the loop, and replayed unchanged, so neither JSON
// parsing nor building the delta texts is measured. Each iteration pairs that turn with a new
// mapper, which has to be opened before the first message goes in.
std::vector<codex::CodexMessage> streamed_turn(int deltas) {
  std::vector<codex::CodexMessage> turn;
  turn.push_back(codex::ServerNotification{"turn/started", Json::parse(R"({"threadId":"thr","turn":{"id":"turn_1"}})")});
  for (int i = 0; i < deltas; ++i)
    turn.push_back(codex::ServerNotification{
        "item/agentMessage/delta",
        Json{{"threadId", "thr"}, {"turnId", "turn_1"}, {"itemId", "msg_1"}, {"delta", "token " + std::to_string(i) + " "}}});
  turn.push_back(codex::ServerNotification{
      "item/completed", Json::parse(R"({"item":{"type":"agentMessage","id":"msg_1","text":"the whole text"}})")});
  turn.push_back(codex::ServerNotification{
      "thread/tokenUsage/updated",
      Json::parse(R"({"tokenUsage":{"last":{"totalTokens":10000,"inputTokens":10,"outputTokens":9990},"total":{"totalTokens":10000},"modelContextWindow":258400}})")});
  turn.push_back(codex::ServerNotification{"turn/completed", Json::parse(R"({"turn":{"id":"turn_1","status":"completed","error":null}})")});
  return turn;
}

void BM_CodexMappingOfAStreamedTurn(benchmark::State& state) {
  const auto turn = streamed_turn(static_cast<int>(state.range(0)));
  std::size_t commands = 0;
  for (auto _ : state) {
    // Made inside the timed loop, so its cost is in the figure; spread over 10,004 messages it
    // weighs little.
    provider::ProviderMapper mapper = provider::new_codex_mapper(
        contracts::ThreadId::trusted("thread-1"), contracts::ProviderInstanceId::trusted("codex"),
        contracts::RuntimeMode::Auto);
    // The opening's commands are counted here, so commands_per_turn is the whole turn's output and
    // not just what the notifications produced.
    commands += provider::reset_and_open_turn(mapper).size();
    for (const auto& message : turn) {
      auto mapped = provider::mapping::map_codex_message(mapper, message);
      commands += mapped.size();
      benchmark::DoNotOptimize(mapped);
    }
  }
  // An item is one notification: with 10,000 deltas a turn counts 10,004, the other four being the
  // start and the three closing messages.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * turn.size()));
  state.counters["commands_per_turn"] = static_cast<double>(commands) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CodexMappingOfAStreamedTurn)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
