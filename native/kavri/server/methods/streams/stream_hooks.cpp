#include "kavri/server/methods/streams/stream_hooks.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "kavri/server/integration/subscribe.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/streams/local_server_stream.hpp"
#include "kavri/server/methods/streams/telemetry_stream.hpp"
#include "kavri/server/preview/preview_streams.hpp"
#include "kavri/server/terminal/terminal_hooks.hpp"
#include "kavri/server/workspace/workspace_hooks.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::streams {

std::shared_ptr<const StreamHooks> built_in_stream_hooks() {
  static const std::shared_ptr<const StreamHooks> hooks = [] {
    auto built = std::make_shared<StreamHooks>();
    workspace::add_git_action_stream_hook(*built);
    terminal::add_terminal_stream_hook(*built);
    add_local_server_stream_hook(*built);
    add_telemetry_stream_hook(*built);
    preview::add_preview_stream_hook(*built);
    integration::add_integration_stream_hook(*built);
    return std::shared_ptr<const StreamHooks>(std::move(built));
  }();
  return hooks;
}

std::shared_ptr<const StreamHooks> stream_hooks_of(const AppState& state) {
  return state.stream_hooks ? state.stream_hooks : built_in_stream_hooks();
}

void extend_stream_hooks(AppState& state, const std::function<void(StreamHooks&)>& edit) {
  auto hooks = std::make_shared<StreamHooks>(*stream_hooks_of(state));
  edit(*hooks);
  state.stream_hooks = std::move(hooks);
}

boost::asio::awaitable<void> run_stream_body(StreamBody body, std::shared_ptr<AppState> state, std::string method,
                                             support::Json params, StreamSink sink) {
  if (body) {
    boost::asio::awaitable<void> running = body(std::move(state), std::move(method), std::move(params), std::move(sink));
    co_await std::move(running);
    co_return;
  }
  co_await send_final_error(std::move(sink), methods::method_not_available(method));
}

}  // namespace kavri::server::streams
