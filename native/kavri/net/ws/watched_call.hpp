// A unary call run while the connection is read on. Both framings answer a connection's unary calls one
// after the other; the messages that come meanwhile wait their turn in `held`, except the ones the caller
// answers at once (pings: a slow call must not make a healthy connection look dead). The calls that only
// look things up (searches, status, diffs: their git runs stop with the call, server/workspace/
// stoppable_job.hpp) also stop when nobody waits for their answer any more: at the connection's end, or on
// a message that withdraws the call.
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

struct CallWatch {
  // Stops the call when the connection ends (that end is held either way: the connection loop sees it next).
  bool stops_at_end = true;
  // A message for which this holds stops the call (it is not held).
  std::function<bool(const WsMessage&)> withdraws;
  // Answers a message at once instead of holding it; true when it did.
  std::function<boost::asio::awaitable<bool>(const WsMessage&)> answer_now;
};

// Runs `call` while `socket` is read on, as `watch` says. Waits for the call to end.
boost::asio::awaitable<WatchedCall> run_watched_call(std::shared_ptr<WsConnection> socket,
                                                     std::deque<WsMessage>& held,
                                                     boost::asio::awaitable<RpcResult> call, CallWatch watch);

// The next message of the connection: a held one first.
boost::asio::awaitable<WsMessage> next_message(WsConnection& socket, std::deque<WsMessage>& held);

}  // namespace kavri::net
