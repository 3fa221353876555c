// Where the subsystems that serve stream methods plug into the stream table. Each member serves the
// methods its comment names; an empty member answers them with one `unavailable` item "{method} is not
// available on this server yet", and the stream ends. A subsystem of the server fills its member in
// `built_in_stream_hooks` (stream_hooks.cpp); one that builds on the server adds it to a server's state at
// program start with `extend_stream_hooks`.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::streams {

// Runs one stream: the state (none for the methods that get no server state), the method name, the call's
// params (decoded, if at all, by the body) and the sink of its items.
using StreamBody = std::function<support::async::Awaitable<void>(std::shared_ptr<AppState> state, std::string method,
                                                              support::Json params, StreamSink sink)>;

// A body that also needs to know who opened the stream; the caller is null for streams opened inside the server.
using CallerStreamBody =
    std::function<support::async::Awaitable<void>(std::shared_ptr<AppState> state, methods::CallerPrincipal caller,
                                                  std::string method, support::Json params, StreamSink sink)>;

struct StreamHooks {
  // terminal.attach, subscribeTerminalEvents, subscribeTerminalMetadata
  CallerStreamBody terminal_stream;
  // subscribePreviewEvents, previewAutomation.connect
  CallerStreamBody preview_stream;
  // subscribeResourceTelemetry
  StreamBody telemetry_stream;
  // subscribeDiscoveredLocalServers
  StreamBody local_server_stream;
  // git.runStackedAction
  CallerStreamBody git_action_stream;
  // server.updateServerWithProgress (gets no server state)
  StreamBody server_update_stream;
  // integration.subscribe
  StreamBody integration_stream;
};

// The hooks of the subsystems this build contains.
std::shared_ptr<const StreamHooks> built_in_stream_hooks();

// The hooks a server's streams use: those of `state`, else the built-in ones.
std::shared_ptr<const StreamHooks> stream_hooks_of(const AppState& state);

// Replaces the state's hooks by a copy that `edit` changed; called before the server serves.
void extend_stream_hooks(AppState& state, const std::function<void(StreamHooks&)>& edit);

// Runs `body`, or for an empty one sends the `unavailable` item for `method` and ends.
support::async::Awaitable<void> run_stream_body(StreamBody body, std::shared_ptr<AppState> state, std::string method,
                                             support::Json params, StreamSink sink);

}  // namespace kavri::server::streams
