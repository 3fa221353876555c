// The terminal methods as the socket framings run them: the six unary methods on the blocking pool, and the
// three streams (one terminal's snapshot and live events, every terminal event, the terminal list and its
// changes). Coroutine code only: this header brings Asio.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/server/terminal/terminal_manager.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::terminal {

// Which terminals a caller reaches: the owner's calls every one, a paired client's only those it opened
// (terminal_reachable); of another client's terminal it learns nothing, not even that it runs. A shell
// runs as the server's user, but what it shows and what is typed into it are that client's: another paired
// client that read it would see what the owner or that client typed (a password at a prompt, a secret
// printed by a tool), and one that wrote into it would type into a session the owner may have taken
// elsewhere (an ssh login, a root shell), beyond what the server's own user can do.
TerminalClient terminal_client_of(const methods::CallerPrincipal& caller);

// A paired client's terminal call on a thread the server does not have (or has deleted) is refused:
// `not_found` "thread {id} does not exist". The owner's are not: its interface opens terminals in a
// draft thread before the thread's first turn creates it on the server.
boost::asio::awaitable<std::optional<RpcError>> refuse_unknown_thread(std::shared_ptr<AppState> state,
                                                                      const methods::CallerPrincipal& caller,
                                                                      std::string thread_id);

// run_terminal_method on the blocking pool, after refuse_unknown_thread; a task that threw answers `internal`.
boost::asio::awaitable<std::expected<support::Json, RpcError>> handle_terminal_method(std::shared_ptr<AppState> state,
                                                                                      methods::CallerPrincipal caller,
                                                                                      std::string method,
                                                                                      support::Json params);

// `terminal.attach`: the addressed terminal ("terminalId" when a string, else "term-1"), started with a
// string "cwd" when there is none or, with "restartIfNotRunning" true, when it has exited; then
// {"type":"snapshot","snapshot"} and every later event of that terminal but "started" (sequence above the
// snapshot's). A lagging stream skips what it lost. While output keeps coming it leaves in batches, at most
// one per interval (terminal/output_pacing.hpp). The caller's terminals only, on a thread it may reach
// (refuse_unknown_thread).
boost::asio::awaitable<void> run_terminal_attach(std::shared_ptr<AppState> state, support::Json params,
                                                 streams::StreamSink sink, methods::CallerPrincipal caller = nullptr);
// `subscribeTerminalEvents`: every event of a terminal the caller reaches, from now on.
boost::asio::awaitable<void> run_terminal_event_subscription(std::shared_ptr<AppState> state, streams::StreamSink sink,
                                                             methods::CallerPrincipal caller = nullptr);
// `subscribeTerminalMetadata`: {"type":"snapshot","terminals":[...]}, then every "upsert" and "remove", of the
// terminals the caller reaches.
boost::asio::awaitable<void> run_terminal_metadata_subscription(std::shared_ptr<AppState> state,
                                                                streams::StreamSink sink,
                                                                methods::CallerPrincipal caller = nullptr);

}  // namespace kavri::server::terminal
