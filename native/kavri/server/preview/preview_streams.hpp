// The two streams of the in-app browser: every preview event to the interface (subscribePreviewEvents),
// and a host's automation stream that carries agents' requests to it (previewAutomation.connect).
#pragma once

#include <memory>
#include <string>

#include "kavri/server/methods/streams/stream_hooks.hpp"

namespace kavri::server::preview {

support::async::Awaitable<void> run_preview_events_stream(std::shared_ptr<AppState> state, streams::StreamSink sink);

support::async::Awaitable<void> run_preview_automation_connect(std::shared_ptr<AppState> state,
                                                               methods::CallerPrincipal caller, support::Json params,
                                                               streams::StreamSink sink);

// Fills the method and stream hooks of the in-app browser.
void add_preview_hooks(methods::MethodHooks& hooks);
void add_preview_stream_hook(streams::StreamHooks& hooks);

}  // namespace kavri::server::preview
