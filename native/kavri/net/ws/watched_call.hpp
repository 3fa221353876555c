// A unary call that stops when nobody waits for its answer any more. Both framings answer a connection's
// unary calls one after the other, so while one runs the connection reads nothing; for the calls that only
// look things up (searches, status, diffs: their git runs stop with the call, server/workspace/
// stoppable_job.hpp) the socket is read on meanwhile: the connection's end, or a message that withdraws
// this call, stops it, and every other message waits its turn in `held`.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "kavri/net/rpc/dispatch.hpp"
#include "kavri/net/ws/ws_connection.hpp"

namespace kavri::net {

// Messages read ahead while a call runs; past this the reading pauses until the call has ended.
inline constexpr std::size_t kHeldMessages = 32;

// Whether the call stops with its caller: the workspace and repository methods that only read.
bool stops_with_its_caller(std::string_view method);

struct WatchedCall {
  std::optional<RpcResult> result;  // empty when the call was stopped
  bool withdrawn = false;           // stopped by a message for it (that message is not held)
};

// Runs `call` while `socket` is read on. A message for which `withdraws` holds stops the call; the end of
// the connection stops it and is held (the connection loop sees it next). Waits for the call to end.
boost::asio::awaitable<WatchedCall> run_watched_call(std::shared_ptr<WsConnection> socket,
                                                     std::deque<WsMessage>& held,
                                                     boost::asio::awaitable<RpcResult> call,
                                                     std::function<bool(const WsMessage&)> withdraws);

// The next message of the connection: a held one first.
boost::asio::awaitable<WsMessage> next_message(WsConnection& socket, std::deque<WsMessage>& held);

}  // namespace kavri::net
