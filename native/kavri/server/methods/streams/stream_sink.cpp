#include "kavri/server/methods/streams/stream_sink.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "kavri/support/async/queue_async.hpp"

namespace kavri::server::streams {

boost::asio::awaitable<bool> send_item(StreamSink& sink, support::Json item) {
  StreamItem message(std::move(item));
  co_return co_await sink.send(std::move(message));
}

boost::asio::awaitable<bool> send_item(StreamSink& sink, EncodedItem item) {
  StreamItem message(std::move(item));
  co_return co_await sink.send(std::move(message));
}

boost::asio::awaitable<void> send_final_error(StreamSink sink, RpcError error) {
  StreamItem message(std::move(error));
  co_await sink.send(std::move(message));
  sink.reset();
}

}  // namespace kavri::server::streams
