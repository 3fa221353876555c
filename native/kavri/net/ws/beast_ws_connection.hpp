// The real server-side WebSocket: a Beast stream over the accepted TCP connection, on the connection's
// strand. Included by the HTTP listener only (Beast is heavy).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/compose.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/net/ws/ws_connection.hpp"
#include "kavri/support/async/notifier.hpp"

namespace kavri::net {

// The limits of every socket, whatever the framing.
inline constexpr std::size_t kWsMessageMax = 64u * 1024 * 1024;
inline constexpr std::size_t kWsFrameMax = 16u * 1024 * 1024;
inline constexpr std::size_t kWsWriteBuffer = 128u * 1024;

// Follows the frame headers in the bytes a client sends, so that one frame over the limit fails the read
// even while the message as a whole would still fit (the WebSocket library caps only whole messages).
class WsFrameLimiter {
 public:
  explicit WsFrameLimiter(std::uint64_t max_payload) : max_payload_(max_payload) {}
  // False once a frame header announcing more than the limit has been seen.
  bool feed(const unsigned char* data, std::size_t size);

 private:
  std::uint64_t max_payload_;
  std::uint64_t payload_left_ = 0;
  unsigned char header_[14] = {};
  std::size_t have_ = 0;
  std::size_t need_ = 2;
  bool failed_ = false;
};

// The TCP stream under the WebSocket, with the frame limit on every read.
class FrameLimitedStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit FrameLimitedStream(next_layer_type next) : next_(std::move(next)) {}

  next_layer_type& next_layer() { return next_; }
  const next_layer_type& next_layer() const { return next_; }
  executor_type get_executor() { return next_.get_executor(); }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return boost::asio::async_compose<Handler, void(boost::system::error_code, std::size_t)>(
        [this, buffers, started = false](auto& self, boost::system::error_code ec = {}, std::size_t n = 0) mutable {
          if (!started) {
            started = true;
            next_.async_read_some(buffers, std::move(self));
            return;
          }
          if (!ec) {
            std::size_t left = n;
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
              const std::size_t take = std::min(left, buffer.size());
              if (!limiter_.feed(static_cast<const unsigned char*>(buffer.data()), take)) {
                ec = boost::beast::websocket::error::message_too_big;
                break;
              }
              left -= take;
              if (left == 0) break;
            }
          }
          self.complete(ec, n);
        },
        handler, next_);
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

  // The close handshake's end: the TCP stream's own teardown.
  friend void teardown(boost::beast::role_type role, FrameLimitedStream& stream, boost::system::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_.socket(), ec);
  }
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, FrameLimitedStream& stream, Handler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_.socket(), std::forward<Handler>(handler));
  }

 private:
  next_layer_type next_;
  WsFrameLimiter limiter_{kWsFrameMax};
};

class BeastWsConnection final : public WsConnection, public std::enable_shared_from_this<BeastWsConnection> {
 public:
  // `stream` is the accepted connection whose executor is the connection's strand.
  explicit BeastWsConnection(boost::beast::tcp_stream stream);
  ~BeastWsConnection() override;

  // Sets the limits and answers the upgrade `request` with 101 (plus `extra_headers`). False when the
  // handshake failed (the client went away); nothing is logged then.
  boost::asio::awaitable<bool> accept(boost::beast::http::request<boost::beast::http::string_body> request,
                                      std::vector<std::pair<std::string, std::string>> extra_headers);

  boost::asio::any_io_executor executor() override;
  boost::asio::awaitable<WsMessage> read() override;
  boost::asio::awaitable<bool> write_text(std::string text) override;
  boost::asio::awaitable<void> close(std::uint16_t code, std::string reason) override;

  // After the connection loop ended: lets a close handshake already under way finish (briefly), then
  // closes the socket, which also ends the background read.
  boost::asio::awaitable<void> finish();

 private:
  // Keeps exactly one Beast read in flight and parks its result until read() takes it, so a cancelled
  // read() loses nothing.
  boost::asio::awaitable<void> read_loop();

  boost::beast::websocket::stream<FrameLimitedStream> ws_;
  boost::beast::flat_buffer buffer_;
  std::optional<WsMessage> ready_;  // read and not yet taken
  bool reading_ = false;            // the read loop was started
  bool ended_ = false;              // the read loop saw the end; ready_ then holds it for good
  bool closing_ = false;
  bool finished_ = false;  // finish() ran: the read loop stops
  support::async::AsyncNotifier arrived_;
  support::async::AsyncNotifier taken_;
};

}  // namespace kavri::net
