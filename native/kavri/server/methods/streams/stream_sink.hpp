// The sending end of one stream's item channel, as the stream bodies see it. The transport owns the
// receiving end and frames what arrives: a JSON value or an encoded item is one stream item, an RpcError
// ends the stream with that error. Sending waits while the channel is full and fails once the client is
// gone; letting go of the last sender completes the stream.
#pragma once

#include <variant>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/streams/stream_item.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/queue.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::streams {

using StreamItemQueue = support::async::AsyncQueue<StreamItem>;
using StreamSink = StreamItemQueue::Sender;

// Sends one item; false once the client is gone.
support::async::Awaitable<bool> send_item(StreamSink& sink, support::Json item);

// Sends one encoded item; false once the client is gone.
support::async::Awaitable<bool> send_item(StreamSink& sink, EncodedItem item);

// Sends one error item and lets go of the sink, so that the stream ends right after the error.
support::async::Awaitable<void> send_final_error(StreamSink sink, RpcError error);

}  // namespace kavri::server::streams
