// Two small streams about the server itself: its lifecycle (a "welcome" and a "ready" event) and its
// background policy (one snapshot). Both stay open after their items until the transport stops them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::streams {

// This process's current directory as text; "/" when it cannot be read.
std::string server_cwd_text();
// The last non-empty piece of `cwd` split at every "/" and "\"; "project" when there is none.
std::string lifecycle_project_name(std::string_view cwd);

// {"version":1,"sequence":1,"type":"welcome","payload":{"environment","cwd","projectName"}}
support::Json lifecycle_welcome_item(const support::Json& environment, std::string_view cwd);
// {"version":1,"sequence":2,"type":"ready","payload":{"at","environment"}}
support::Json lifecycle_ready_item(const support::Json& environment, std::string at);

// Suspends until the task is stopped (it then ends with operation_aborted).
support::async::Awaitable<void> wait_until_stopped();

// `subscribeServerLifecycle`: the environment descriptor (with `protocolVersion` 1) is built once and
// written into both events.
support::async::Awaitable<void> run_server_lifecycle_stream(std::shared_ptr<AppState> state, StreamSink sink);
// `subscribeBackgroundPolicy`.
support::async::Awaitable<void> run_background_policy_stream(StreamSink sink);

}  // namespace kavri::server::streams
