/*
 * Puts the server end of a Beast WebSocket behind the message interface. The first `read` starts
 * one detached loop that takes messages off the socket and passes them through a single slot, with
 * one notifier for "arrived" and one for "taken". `accept` must succeed before messages flow;
 * `close` sends the close frame, and `finish` waits a short while for the answer, releases the
 * loop and shuts the socket. A separate limiter follows the raw frame headers and refuses a frame
 * whose announced length is too large.
 */
#include "kavri/net/ws/beast_ws_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

#include "kavri/support/async/wait_async.hpp"

namespace kavri::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// The longest that `finish` waits for the client to answer a close frame.
constexpr auto kCloseGrace = std::chrono::seconds(3);

bool is_end(const WsMessage& message) {
  return message.kind == WsMessage::Kind::closed || message.kind == WsMessage::Kind::error;
}

}  // namespace

// Keeps its state between calls, so a header or payload may be split anywhere across reads.
// Returns false from the first oversized frame on, since `failed_` is not cleared here.
bool WsFrameLimiter::feed(const unsigned char* data, std::size_t size) {
  std::size_t pos = 0;
  while (!failed_ && pos < size) {
    if (payload_left_ > 0) {
      const std::uint64_t skip = std::min<std::uint64_t>(payload_left_, size - pos);
      payload_left_ -= skip;
      pos += static_cast<std::size_t>(skip);
      continue;
    }
    header_[have_++] = data[pos++];
    if (have_ == 2) {
      const unsigned length7 = header_[1] & 0x7F;
      // Two bytes are enough to know the header's size. For a second byte of 0xFE the mask bit is
      // set and the length is 126, so the header takes 2 + 2 + 4 = 8 bytes.
      need_ = 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0) + ((header_[1] & 0x80) ? 4 : 0);
    }
    if (have_ < 2 || have_ < need_) continue;
    std::uint64_t length = header_[1] & 0x7F;
    if (length == 126) {
      // Extended lengths are big-endian: bytes 0x01 and 0x00 give 256.
      length = (std::uint64_t{header_[2]} << 8) | header_[3];
    } else if (length == 127) {
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | header_[i];
    }
    // The limit applies to each frame and is checked before its payload is skipped; a length equal
    // to the limit passes.
    if (length > max_payload_) failed_ = true;
    payload_left_ = length;
    have_ = 0;
    need_ = 2;
  }
  return !failed_;
}

BeastWsConnection::BeastWsConnection(beast::tcp_stream stream) : ws_(FrameLimitedStream(std::move(stream))) {}

BeastWsConnection::~BeastWsConnection() = default;

asio::any_io_executor BeastWsConnection::executor() { return ws_.get_executor(); }

asio::awaitable<bool> BeastWsConnection::accept(beast::http::request<beast::http::string_body> request,
                                                std::vector<std::pair<std::string, std::string>> extra_headers) {
  // The WebSocket layer has timeouts of its own, so the TCP stream's timer is turned off to keep
  // the two from interfering.
  beast::get_lowest_layer(ws_).expires_never();
  // Handshake and close handshake are timed; an open socket idles as long as the client likes (the
  // interface pings on its own).
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator([headers = std::move(extra_headers)](websocket::response_type& res) {
    for (const auto& [name, value] : headers) res.insert(name, value);
  }));
  ws_.read_message_max(kWsMessageMax);
  ws_.write_buffer_bytes(kWsWriteBuffer);
  auto [error] = co_await ws_.async_accept(request, asio::as_tuple(asio::use_awaitable));
  co_return !error;
}

asio::awaitable<void> BeastWsConnection::read_loop() {
  // The loop runs detached, so this reference keeps the connection alive while it is suspended.
  auto self = shared_from_this();
  for (;;) {
    auto [error, size] = co_await ws_.async_read(buffer_, asio::as_tuple(asio::use_awaitable));
    WsMessage message;
    if (!error) {
      message.kind = ws_.got_text() ? WsMessage::Kind::text : WsMessage::Kind::binary;
      message.payload = beast::buffers_to_string(buffer_.data());
      // Without this the next message would be appended to the old bytes.
      buffer_.consume(size);
    } else if (closing_ || error == websocket::error::closed || error == beast::http::error::end_of_stream ||
               error == asio::error::eof) {
      // After our own close frame any end of the read is the close handshake finishing.
      message.kind = WsMessage::Kind::closed;
    } else {
      message.kind = WsMessage::Kind::error;
    }
    // Waits until the last message is taken before storing this one. No socket read is pending
    // meanwhile, so a slow consumer holds the client back and at most one message is read ahead.
    while (ready_ && !finished_) {
      const auto seen = taken_.version();
      if (!ready_ || finished_) break;
      auto [wait_error, version] =
          co_await support::async::async_wait_changed(taken_, seen, asio::as_tuple(asio::use_awaitable));
      if (wait_error) co_return;
    }
    if (finished_) co_return;
    const bool end = is_end(message);
    ready_ = std::move(message);
    arrived_.notify();
    if (end) {
      ended_ = true;
      co_return;
    }
  }
}

asio::awaitable<WsMessage> BeastWsConnection::read() {
  // Started once, on demand. `shared_from_this` needs the connection to be owned by a shared_ptr.
  if (!reading_) {
    reading_ = true;
    auto self = shared_from_this();
    asio::co_spawn(ws_.get_executor(), [self]() { return self->read_loop(); }, asio::detached);
  }
  for (;;) {
    const auto seen = arrived_.version();
    if (ready_) {
      if (is_end(*ready_)) co_return *ready_;  // stays: every later read reports the same end
      WsMessage message = std::move(*ready_);
      ready_.reset();
      taken_.notify();
      co_return message;
    }
    co_await support::async::async_wait_changed(arrived_, seen);
  }
}

asio::awaitable<bool> BeastWsConnection::write_text(std::string text) {
  // Beast allows one write at a time, so callers must await each before starting the next. `text`
  // lives in the coroutine frame until the write completes.
  ws_.text(true);
  auto [error, written] = co_await ws_.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  co_return !error;
}

asio::awaitable<void> BeastWsConnection::close(std::uint16_t code, std::string reason) {
  if (closing_ || !ws_.is_open()) co_return;
  // Set before the await, so the read loop already reports the end of the stream as closed and not
  // as an error. A second call returns early.
  closing_ = true;
  if (reason.size() > 123) reason.resize(123);  // a close frame's payload is at most 125 bytes
  websocket::close_reason why(static_cast<websocket::close_code>(code), beast::string_view(reason));
  auto [error] = co_await ws_.async_close(why, asio::as_tuple(asio::use_awaitable));
  (void)error;
}

asio::awaitable<void> BeastWsConnection::finish() {
  using namespace asio::experimental::awaitable_operators;
  // Without a running loop nobody would read the client's answer, so there is nothing to wait for.
  if (reading_ && !ended_ && closing_) {
    // The close frame is out; the read loop sees the client's answer and Beast ends the stream.
    asio::steady_timer timer(ws_.get_executor(), kCloseGrace);
    auto waited = [this]() -> asio::awaitable<void> {
      // `arrived_` also fires for ordinary messages, hence the loop. If such a message stays
      // untaken the read loop is parked and `ended_` cannot change; the timer then ends the wait.
      while (!ended_) {
        const auto seen = arrived_.version();
        if (ended_) break;
        co_await support::async::async_wait_changed(arrived_, seen);
      }
    };
    auto timed = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    // Completes when either side does and cancels the other.
    auto both = waited() || std::move(timed);
    co_await std::move(both);
  }
  // Set before the notify, so the woken read loop sees it and returns.
  finished_ = true;
  taken_.notify();  // a read loop parked on an untaken message lets go of the connection
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).close();
}

}  // namespace kavri::net
