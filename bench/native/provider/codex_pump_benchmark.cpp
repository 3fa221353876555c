// Delta notifications of a streaming Codex turn through the whole road on the server's side: the stdout
// reader, the client's event channel and the session pump (mapping under the mapper lock, coalescing,
// dispatch into a real runtime).
#include <benchmark/benchmark.h>

#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/provider/codex_pump.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/support/async/task_async.hpp"

namespace {

namespace asio = boost::asio;
using namespace kavri;

// Each delta becomes an assistant delta command, as the full mapping makes of it.
class DeltaMapping : public provider::CodexMessageMapper {
 public:
  // Picks out the agent message deltas and turns each into exactly one command; for any other
  // message, notification or not, it returns an empty list. The command id and the timestamp are
  // made per delta, so their cost is part of the measured road.
  std::vector<contracts::InternalCommand> map_codex_message(provider::ProviderMapper& mapper,
                                                            const codex::CodexMessage& message) override {
    const auto* note = std::get_if<codex::ServerNotification>(&message);
    if (!note || note->method != "item/agentMessage/delta") return {};
    contracts::ThreadMessageAssistantDeltaCommand delta;
    delta.command_id = provider::mapping::new_provider_command_id(mapper, "assistant-delta");
    delta.thread_id = mapper.thread_id;
    // Message and turn ids are fixed and the ones in the notification are ignored, so all deltas
    // of a round belong to one message of one turn.
    delta.message_id = contracts::MessageId::trusted("assistant:turn-1");
    // Needs params to hold a string under "delta", which the lines built below do.
    delta.delta = note->params["delta"].get<std::string>();
    delta.turn_id = contracts::TurnId::trusted("turn-1");
    delta.created_at = core::now_iso();
    return {delta};
  }
};

void BM_CodexDeltasThroughReaderClientAndPump(benchmark::State& state) {
  const int per_round = static_cast<int>(state.range(0));
  std::vector<std::string> lines;
  // Each line is a complete JSON notification as the child would print it; for i = 7 the delta is
  // "token 7 ".
  for (int i = 0; i < per_round; ++i)
    lines.push_back(R"({"method":"item/agentMessage/delta","params":{"threadId":"thr","turnId":"turn","itemId":"msg_1","delta":"token )" +
                    std::to_string(i) + R"( "}})");
  // Members are destroyed in reverse order: the pump's handle goes first, and the fixture, whose
  // executor the child, the client and the pump are given, goes last. A new member that uses that
  // executor belongs after fx.
  struct Round {
    provider::testing::RuntimeFixture fx;
    std::unique_ptr<codex::testing::ScriptedChild> child;
    codex::SharedLocked<codex::CodexClient> client;
    std::shared_ptr<codex::CodexEventReceiver> events;
    codex::SharedLocked<provider::ProviderMapper> mapper;
    support::async::TaskHandle pump;
  };
  auto mapping = std::make_shared<DeltaMapping>();
  for (auto _ : state) {
    // The fixture, thread, child, client and mapper are set up off the clock; timing starts with
    // the first line pushed.
    state.PauseTiming();
    auto round = std::make_unique<Round>();
    round->fx.create_thread("t1");
    round->child = std::make_unique<codex::testing::ScriptedChild>(round->fx.io().get_executor());
    round->client = codex::make_shared_locked<codex::CodexClient>(
        codex::start_codex_client(round->fx.io().get_executor(), round->child->streams()));
    round->events = std::make_shared<codex::CodexEventReceiver>(codex::take_codex_events(round->client->value));
    round->mapper = codex::make_shared_locked<provider::ProviderMapper>(
        provider::new_codex_mapper(contracts::ThreadId::trusted("t1"), std::nullopt, contracts::RuntimeMode::Auto));
    state.ResumeTiming();
    Round& r = *round;
    for (const auto& line : lines) r.child->out.push(line);
    // Both streams end and the process exits only after the last line is queued, so the pump finds
    // the whole output waiting and has an end to reach.
    r.child->out.end();
    r.child->err.end();
    r.child->process.exit(0);
    // The lambda refers to the round and moves the event receiver out of it, so a round serves one
    // pump and has to stay alive until that pump is finished.
    r.pump = support::async::TaskHandle::spawn(r.fx.io().get_executor(), [&r, mapping]() {
      return provider::run_codex_session_pump("t1", std::move(*r.events), r.mapper, r.fx.runtime(), r.client, mapping);
    });
    // Drives the fixture until the pump reports that it has finished, for at most five minutes.
    r.fx.run_until([&r] { return r.pump.finished(); }, std::chrono::minutes(5));
    state.PauseTiming();
    // Tearing down the runtime happens while the clock is stopped, or it would be charged to the
    // deltas.
    round.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * per_round);
}
BENCHMARK(BM_CodexDeltasThroughReaderClientAndPump)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
