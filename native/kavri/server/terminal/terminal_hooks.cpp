#include "kavri/server/terminal/terminal_hooks.hpp"

#include <utility>

#include "kavri/server/terminal/terminal_streams.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::terminal {

void add_terminal_hooks(methods::MethodHooks& hooks) { hooks.terminal_method = &handle_terminal_method; }

void add_terminal_stream_hook(streams::StreamHooks& hooks) {
  hooks.terminal_stream = [](std::shared_ptr<AppState> state, methods::CallerPrincipal caller, std::string method,
                             support::Json params, streams::StreamSink sink) -> boost::asio::awaitable<void> {
    // Named locals: g++ 12 mishandles temporaries inside co_await expressions.
    if (method == "terminal.attach") {
      auto running = run_terminal_attach(std::move(state), std::move(params), std::move(sink), std::move(caller));
      co_await std::move(running);
    } else if (method == "subscribeTerminalEvents") {
      auto running = run_terminal_event_subscription(std::move(state), std::move(sink), std::move(caller));
      co_await std::move(running);
    } else if (method == "subscribeTerminalMetadata") {
      auto running = run_terminal_metadata_subscription(std::move(state), std::move(sink), std::move(caller));
      co_await std::move(running);
    } else {
      auto failing = streams::send_final_error(std::move(sink), RpcError::unknown_method(method));
      co_await std::move(failing);
    }
  };
}

}  // namespace kavri::server::terminal
