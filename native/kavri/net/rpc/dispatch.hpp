// The RPC method table both socket framings call: unary methods answer one value or an RpcError; stream
// methods start a producer that puts items into a channel (values, encoded items, or a final error) and ends
// by letting go of its sending end.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/async/queue.hpp"
#include "kavri/support/async/task.hpp"
#include "kavri/server/methods/streams/stream_item.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net {

using RpcResult = std::expected<support::Json, server::RpcError>;
using StreamItem = server::streams::StreamItem;
using server::streams::EncodedItem;
using StreamItems = support::async::AsyncQueue<StreamItem>;
inline constexpr std::size_t kStreamItemCapacity = 64;

// Runs one unary method. A name it does not serve yields `unknown_method` "unknown method <name>".
// `caller`: the principal the framing authenticated, for the handlers that tie their effect to it.
support::async::Awaitable<RpcResult> dispatch_rpc_method(std::shared_ptr<server::AppState> state, std::string method,
                                                      support::Json params,
                                                      server::methods::CallerPrincipal caller = nullptr);

// Starts the producer of a stream method on `executor` and returns its handle, or nothing when `method`
// is not a stream method served here.
std::optional<support::async::TaskHandle> dispatch_stream_method(std::shared_ptr<server::AppState> state,
                                                                const std::string& method, support::Json params,
                                                                StreamItems::Sender items,
                                                                boost::asio::any_io_executor executor,
                                                                server::methods::CallerPrincipal caller = nullptr);

}  // namespace kavri::net
