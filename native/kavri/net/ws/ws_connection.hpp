// One accepted WebSocket, server side, as the connection loops see it. The real socket and the in-memory
// one of the tests implement the same contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::net {

// Open streams per connection, on either framing: far above what the interface opens, low enough that one
// socket cannot hold the server's memory and timers.
inline constexpr std::size_t kMaxOpenStreams = 1024;

// Values one client message may be read into (each scalar, array and object counting one): a message holds
// up to 64 MiB, and as a tree of tiny values it would cost some fifty times that.
inline constexpr std::size_t kWsMessageValueMax = 1'000'000;

// Bytes of frames one connection keeps waiting for its socket, besides the capacity of its queue in frames:
// a client that stops reading while it asks on holds the server to this, not to 256 answers of any size.
inline constexpr std::size_t kWsQueuedBytesMax = 16u * 1024 * 1024;

// Streams that ended but whose ids a connection still keeps (until the client's cancel names them): past
// this many, the id of the stream that ended first is forgotten, as if its cancel had come.
inline constexpr std::size_t kMaxFinishedStreams = 1024;

// The ids of a connection's streams that ended, in the order they ended, each with the use of the id (its serial)
// that ended. Past `kept`, the oldest is handed to `forget`, which lets its id go unless the id was taken or used
// again since.
template <class Key>
class EndedStreams {
 public:
  explicit EndedStreams(std::size_t kept = kMaxFinishedStreams) : kept_(kept) {}
  template <class Forget>
  void ended(Key key, std::uint64_t serial, Forget&& forget) {
    order_.emplace_back(std::move(key), serial);
    while (order_.size() > kept_) {
      auto [old_key, old_serial] = std::move(order_.front());
      order_.pop_front();
      forget(old_key, old_serial);
    }
  }
  void clear() { order_.clear(); }

 private:
  std::deque<std::pair<Key, std::uint64_t>> order_;
  std::size_t kept_;
};

// The refusal of a stream past `limit`.
inline std::string too_many_open_streams_message(std::size_t limit) {
  return "too many open streams on this connection (at most " + std::to_string(limit) + ")";
}

struct WsMessage {
  enum class Kind : unsigned char {
    text,
    binary,
    closed,  // the client's close message or the end of the stream
    error,   // a read error, including a message or frame over the limits and an unmasked frame
  };
  Kind kind = Kind::closed;
  std::string payload;
};

class WsConnection {
 public:
  virtual ~WsConnection() = default;

  // The connection's serialising executor (a strand): the loop, the writer and every stream task of the
  // connection run on it, and stop requests are delivered there.
  virtual boost::asio::any_io_executor executor() = 0;

  // The next text or binary message, or why there is none. Protocol pings and pongs are answered and
  // skipped inside. A read that is cancelled loses nothing: a message that arrives after the cancellation
  // is returned by the next read.
  virtual support::async::Awaitable<WsMessage> read() = 0;

  // Sends one text message and waits until it is written out. False when the socket failed.
  virtual support::async::Awaitable<bool> write_text(std::string text) = 0;

  // Sends a close frame with `code` and `reason`. Called at most once, after the last write_text; a
  // read may still be pending.
  virtual support::async::Awaitable<void> close(std::uint16_t code, std::string reason) = 0;
};

}  // namespace kavri::net
