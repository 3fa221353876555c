// The terminal methods as the socket framings run them: the six unary methods on the blocking pool, and the
// three streams (one terminal's snapshot and live events, every terminal event, the terminal list and its
// changes). Coroutine code only: this header brings Asio.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::terminal {

// run_terminal_method on the blocking pool; a task that threw answers `internal`.
boost::asio::awaitable<std::expected<support::Json, RpcError>> handle_terminal_method(std::shared_ptr<AppState> state,
                                                                                      std::string method,
                                                                                      support::Json params);

// `terminal.attach`: the addressed terminal ("terminalId" when a string, else "term-1"), started with a
// string "cwd" when there is none or, with "restartIfNotRunning" true, when it has exited; then
// {"type":"snapshot","snapshot"} and every later event of that terminal but "started" (sequence above the
// snapshot's). A lagging stream skips what it lost. While output keeps coming it leaves in batches, at most
// one per interval (terminal/output_pacing.hpp).
boost::asio::awaitable<void> run_terminal_attach(std::shared_ptr<AppState> state, support::Json params,
                                                 streams::StreamSink sink);
// `subscribeTerminalEvents`: every terminal event from now on.
boost::asio::awaitable<void> run_terminal_event_subscription(std::shared_ptr<AppState> state, streams::StreamSink sink);
// `subscribeTerminalMetadata`: {"type":"snapshot","terminals":[...]}, then every "upsert" and "remove".
boost::asio::awaitable<void> run_terminal_metadata_subscription(std::shared_ptr<AppState> state,
                                                                streams::StreamSink sink);

}  // namespace kavri::server::terminal
