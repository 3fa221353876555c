// The outgoing side of an interface connection: one bounded queue of frames that the handler and every
// stream task feed, and the one writer task that drains it onto the socket.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/net/ws/ws_connection.hpp"
#include "kavri/support/async/queue.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net {

// Shared by the frames of one started stream. Once the writer has put that stream's interrupt Exit on the
// socket it marks the stream dropped, and frames of it still in the queue are skipped: no frame of an
// interrupted stream follows its interrupt Exit, even one queued while the stop was on its way.
struct StreamMark {
  bool dropped = false;
};

struct OutFrame {
  std::string text;                     // compact JSON
  std::shared_ptr<StreamMark> stream;   // the stream the frame belongs to, or none
  bool closes_stream = false;           // the interrupt Exit of `stream`
};

using Outgoing = support::async::AsyncQueue<OutFrame>;
inline constexpr std::size_t kOutgoingCapacity = 256;

// A sending end of the outgoing queue, tagged with the stream it sends for (none for the handler).
class FrameSink {
 public:
  FrameSink() = default;
  explicit FrameSink(Outgoing::Sender sender, std::shared_ptr<StreamMark> stream = nullptr)
      : sender_(std::move(sender)), stream_(std::move(stream)) {}

  // Queues one frame, waiting while the queue is full. False when the writer has stopped: the frame is
  // dropped.
  support::async::Awaitable<bool> send(support::Json frame);
  // The same for a frame already written as compact JSON text.
  support::async::Awaitable<bool> send_text(std::string frame);
  // Queues the interrupt Exit of the stream `stream` (see StreamMark).
  support::async::Awaitable<bool> send_closing(support::Json frame, std::shared_ptr<StreamMark> stream);

  // A new sending end for the frames of another stream.
  FrameSink for_stream(std::shared_ptr<StreamMark> stream) const { return FrameSink(sender_, std::move(stream)); }
  // Lets go of this sending end.
  void reset() { sender_.reset(); }

 private:
  Outgoing::Sender sender_;
  std::shared_ptr<StreamMark> stream_;
};

// Takes frames from the queue and writes each as one text message until the queue is empty and every
// sending end is gone. A failed write stops it at once; what is still queued is dropped and later sends
// fail.
support::async::Awaitable<void> run_interface_writer(Outgoing::Receiver frames, std::shared_ptr<WsConnection> socket);

}  // namespace kavri::net
