#include "kavri/server/methods/streams/telemetry_stream.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>
#include <variant>

#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/server/telemetry/sampler.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::streams {

namespace asio = boost::asio;
using telemetry::LiveSample;
using telemetry::TelemetrySampleResult;

namespace {

// Sends a good sample as an item; a failed one ends the stream with its error. False when the stream is over.
asio::awaitable<bool> send_sample(StreamSink& sink, const TelemetrySampleResult& sample) {
  if (!sample) {
    auto failing = send_final_error(std::move(sink), sample.error());
    co_await std::move(failing);
    co_return false;
  }
  auto sending = send_item(sink, *sample);
  const bool sent = co_await std::move(sending);
  co_return sent;
}

}  // namespace

asio::awaitable<void> run_resource_telemetry_stream(std::shared_ptr<AppState> state, StreamSink sink) {
  const telemetry::TelemetrySampler sampler = state->telemetry;
  state.reset();
  auto executor = co_await asio::this_coro::executor;
  // Released by its destructor on every way out, a stop of this task included.
  telemetry::TelemetrySubscription subscription = telemetry::spawn_telemetry_live_task(sampler, executor);
  auto latest = telemetry::get_telemetry_sample(sampler);
  const TelemetrySampleResult first = co_await std::move(latest);
  if (!co_await send_sample(sink, first)) co_return;
  for (;;) {
    auto receiving = async_recv<LiveSample>(subscription.receiver());
    RecvResult<LiveSample> got = co_await std::move(receiving);
    // A client that fell behind goes on with the oldest sample still kept.
    if (std::holds_alternative<Lagged>(got)) continue;
    const LiveSample* sample = std::get_if<LiveSample>(&got);
    if (!sample) co_return;  // the broadcast closed
    if (!co_await send_sample(sink, **sample)) co_return;
  }
}

void add_telemetry_stream_hook(StreamHooks& hooks) {
  hooks.telemetry_stream = [](std::shared_ptr<AppState> state, std::string, support::Json,
                              StreamSink sink) -> asio::awaitable<void> {
    auto running = run_resource_telemetry_stream(std::move(state), std::move(sink));
    co_await std::move(running);
  };
}

}  // namespace kavri::server::streams
