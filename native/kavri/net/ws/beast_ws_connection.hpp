// The real server-side WebSocket: a Beast stream over the accepted TCP connection, on the connection's
// strand. Included by the HTTP listener only (Beast is heavy).
#pragma once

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
#include "kavri/server/async/notifier.hpp"

namespace kavri::net {

// The limits of every socket, whatever the framing.
inline constexpr std::size_t kWsMessageMax = 64u * 1024 * 1024;
inline constexpr std::size_t kWsFrameMax = 16u * 1024 * 1024;
inline constexpr std::size_t kWsWriteBuffer = 128u * 1024;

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

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::optional<WsMessage> ready_;  // read and not yet taken
  bool reading_ = false;            // the read loop was started
  bool ended_ = false;              // the read loop saw the end; ready_ then holds it for good
  bool closing_ = false;
  bool finished_ = false;  // finish() ran: the read loop stops
  server::async::AsyncNotifier arrived_;
  server::async::AsyncNotifier taken_;
};

}  // namespace kavri::net
