/*
 * Turns frames into queue entries tagged with their stream and drains them from one coroutine, so
 * frames reach the socket in queue order.
 */
#include "kavri/net/ws/interface_writer.hpp"
#include "kavri/support/async/queue_async.hpp"

#include <optional>
#include <utility>

namespace kavri::net {

namespace asio = boost::asio;

asio::awaitable<bool> FrameSink::send(support::Json frame) {
  OutFrame out{support::to_json_text(frame), stream_, false};
  co_return co_await sender_.send(std::move(out));
}

asio::awaitable<bool> FrameSink::send_text(std::string frame) {
  OutFrame out{std::move(frame), stream_, false};
  co_return co_await sender_.send(std::move(out));
}

asio::awaitable<bool> FrameSink::send_closing(support::Json frame, std::shared_ptr<StreamMark> stream) {
  // Tagged with the stream passed in, not with this sink's own stream_, so an untagged sink can
  // close a stream.
  OutFrame out{support::to_json_text(frame), std::move(stream), true};
  co_return co_await sender_.send(std::move(out));
}

asio::awaitable<void> run_interface_writer(Outgoing::Receiver frames, std::shared_ptr<WsConnection> socket) {
  for (;;) {
    std::optional<OutFrame> next = co_await frames.recv();
    if (!next) co_return;
    if (next->stream && next->stream->dropped) continue;
    // Marked before the write suspends. This frame still goes out, having passed the check above;
    // later ones of its stream do not.
    if (next->closes_stream && next->stream) next->stream->dropped = true;
    const bool written = co_await socket->write_text(std::move(next->text));
    if (!written) {
      frames.stop();
      co_return;
    }
  }
}

}  // namespace kavri::net
