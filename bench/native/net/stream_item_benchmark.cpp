// A thread's live event on its way to the thread streams that follow it, up to the frame text each stream
// writes, in both framings. Fresh: every stream encodes the event and writes the frame. Shared value: the
// event is encoded once into a JSON value that every stream copies and writes. Shared text: the event is
// encoded once into text that every stream's frame takes as is. Each iteration delivers one new event to
// kStreams streams; the figure per item is the time divided by kStreams.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kavri/contracts/encode/values.hpp"
#include "kavri/net/ws/exit_frames.hpp"
#include "kavri/net/ws/native_frames.hpp"
#include "kavri/server/methods/streams/orchestration_streams.hpp"

namespace {

namespace c = kavri::contracts;
namespace net = kavri::net;
using kavri::support::Json;

constexpr int kStreams = 10;

// An assistant answer piece of 300 characters, the most frequent live event of a thread.
kavri::server::StoredEvent answer_piece(std::uint64_t sequence) {
  auto event = std::make_shared<c::OrchestrationEvent>();
  event->sequence = sequence;
  event->aggregate_id = "thread-0001";
  c::ThreadMessageSent sent;
  sent.thread_id = c::ThreadId::trusted("thread-0001");
  sent.message_id = c::MessageId::trusted("message-0001");
  sent.role = c::OrchestrationMessageRole::Assistant;
  sent.text = std::string(290, 'a') + " \"ok\"\n";
  sent.turn_id = c::TurnId::trusted("turn-0001");
  sent.streaming = true;
  event->body = std::move(sent);
  return event;
}

Json event_value(const c::OrchestrationEvent& event) {
  Json item = Json::object();
  item["event"] = c::encode_event_value(event);
  item["kind"] = "event";
  return item;
}

std::string native_frame(std::uint64_t id, Json value) {
  return net::native_frame_text(net::NativeItemFrame{id, std::move(value)});
}
std::string native_frame(std::uint64_t id, const kavri::server::streams::EncodedItem& item) {
  return net::native_frame_text(net::NativeEncodedItemFrame{id, item.text});
}
std::string interface_frame(std::uint64_t id, Json value) {
  std::vector<net::ChunkValue> values;
  values.emplace_back(std::move(value));
  return net::chunk_frame_text(Json(id), values);
}
std::string interface_frame(std::uint64_t id, const kavri::server::streams::EncodedItem& item) {
  std::vector<net::ChunkValue> values;
  values.emplace_back(item.text);
  return net::chunk_frame_text(Json(id), values);
}

enum class Sharing { fresh, shared_value, shared_text };
enum class Framing { native, interface };

template <Sharing kSharing, Framing kFraming>
void BM_ThreadEventToStreams(benchmark::State& state) {
  std::uint64_t sequence = 1;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const kavri::server::StoredEvent event = answer_piece(sequence++);
    std::shared_ptr<const Json> shared_value;
    if constexpr (kSharing == Sharing::shared_value) shared_value = std::make_shared<const Json>(event_value(*event));
    for (std::uint64_t stream = 0; stream < kStreams; ++stream) {
      std::string frame;
      if constexpr (kSharing == Sharing::shared_text) {
        const kavri::server::streams::EncodedItem item = kavri::server::streams::thread_event_item(event);
        frame = kFraming == Framing::native ? native_frame(stream, item) : interface_frame(stream, item);
      } else {
        Json value = kSharing == Sharing::fresh ? event_value(*event) : *shared_value;
        frame = kFraming == Framing::native ? native_frame(stream, std::move(value))
                                            : interface_frame(stream, std::move(value));
      }
      bytes += frame.size();
      benchmark::DoNotOptimize(frame);
    }
  }
  state.SetItemsProcessed(state.iterations() * kStreams);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ThreadEventToStreams<Sharing::fresh, Framing::native>)->Name("ThreadEventToStreams/fresh/native");
BENCHMARK(BM_ThreadEventToStreams<Sharing::shared_value, Framing::native>)->Name("ThreadEventToStreams/shared_value/native");
BENCHMARK(BM_ThreadEventToStreams<Sharing::shared_text, Framing::native>)->Name("ThreadEventToStreams/shared_text/native");
BENCHMARK(BM_ThreadEventToStreams<Sharing::fresh, Framing::interface>)->Name("ThreadEventToStreams/fresh/interface");
BENCHMARK(BM_ThreadEventToStreams<Sharing::shared_value, Framing::interface>)
    ->Name("ThreadEventToStreams/shared_value/interface");
BENCHMARK(BM_ThreadEventToStreams<Sharing::shared_text, Framing::interface>)
    ->Name("ThreadEventToStreams/shared_text/interface");

}  // namespace
