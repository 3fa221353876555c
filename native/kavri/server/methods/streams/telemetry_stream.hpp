// `subscribeResourceTelemetry`: the latest resource sample at once, then every sample of the live task while
// the stream lasts. The stream counts as one live subscriber of the server's sampler from its start to its
// end, however it ends.
#pragma once

#include <memory>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/streams/stream_hooks.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::server::streams {

// Ends when a send fails, when the sample broadcast closes, or with the `internal` error of a failed sample.
support::async::Awaitable<void> run_resource_telemetry_stream(std::shared_ptr<AppState> state, StreamSink sink);

// subscribeResourceTelemetry.
void add_telemetry_stream_hook(StreamHooks& hooks);

}  // namespace kavri::server::streams
