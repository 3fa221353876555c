// The per-connection state of the native framing: whom the connection acts for, the shared server state,
// the sending end of the connection's frame queue and the table of stream calls by id. The connection
// task alone touches a context; stream tasks only report their own end to the call table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/net/rpc/dispatch.hpp"
#include "kavri/net/ws/native_frames.hpp"
#include "kavri/net/ws/ws_connection.hpp"
#include "kavri/support/async/queue.hpp"
#include "kavri/support/async/task.hpp"
#include "kavri/server/auth/access.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::net {

// A frame as it goes on the socket: written out as it is queued, so that the queue can bound the bytes it holds.
struct QueuedFrame {
  QueuedFrame(const NativeServerFrame& frame) : text(native_frame_text(frame)) {}  // NOLINT: every frame queues so
  std::string text;
};
using FrameQueue = support::async::AsyncQueue<QueuedFrame>;
inline constexpr std::size_t kWriterQueueCapacity = 256;

// How a connection runs methods: the server's method table, or a test's.
struct NativeMethods {
  using Unary = std::function<support::async::Awaitable<RpcResult>(std::shared_ptr<server::AppState>, std::string,
                                                                support::Json)>;
  using Stream = std::function<std::optional<support::async::TaskHandle>(
      std::shared_ptr<server::AppState>, const std::string&, support::Json, StreamItems::Sender,
      boost::asio::any_io_executor)>;
  Unary unary;
  Stream stream;

  // The server's table; `caller` goes with every call to the handlers that tie their effect to the caller.
  static NativeMethods server_table(server::methods::CallerPrincipal caller = nullptr);
};

// The names that stream on this framing (every other name is a unary call here).
bool is_native_stream_method(std::string_view method);

// Stream calls by id. An id stays taken from the accepted call until a cancel names it, also after its
// stream has ended; a stream that ended lets go of its task handle at once, so a long connection keeps
// only the ids of its finished streams, and of those only the ones among the last `kept_finished` to end.
class CallTable {
 public:
  explicit CallTable(std::size_t kept_finished = kMaxFinishedStreams);
  bool holds(std::uint64_t id) const { return entries_.contains(id); }
  std::size_t size() const { return entries_.size(); }
  // Streams still running (entries whose stream has not ended), counted as they start and end.
  std::size_t running() const { return running_; }

  // Takes `id` for a stream about to start; the returned serial names this use of the id.
  std::uint64_t reserve(std::uint64_t id);
  // Stores the started stream's handle, unless that stream already ended (or the entry went meanwhile).
  void attach(std::uint64_t id, std::uint64_t serial, support::async::TaskHandle task);
  // Called by a stream task as it ends: keeps the id taken, drops the handle.
  void finished(std::uint64_t id, std::uint64_t serial);
  // Removes the entry of `id`: nothing when absent, else its handle (empty when the stream had ended).
  std::optional<support::async::TaskHandle> take(std::uint64_t id);
  // Empties the table and gives the handles of the streams still running.
  std::vector<support::async::TaskHandle> take_all();

 private:
  // Client-chosen ids must not pick the buckets: a per-process random key mixes them.
  struct KeyedHash {
    std::uint64_t key;
    std::size_t operator()(std::uint64_t id) const noexcept;
  };
  struct Entry {
    std::uint64_t serial = 0;
    bool ended = false;
    support::async::TaskHandle task;
  };
  std::unordered_map<std::uint64_t, Entry, KeyedHash> entries_;
  std::uint64_t next_serial_ = 0;
  std::size_t running_ = 0;
  EndedStreams<std::uint64_t> finished_;
};

// A stream task's report of its own end to the call table; inert once moved from or when the table is gone.
class StreamEndNotice {
 public:
  StreamEndNotice(std::weak_ptr<CallTable> table, std::uint64_t id, std::uint64_t serial)
      : table_(std::move(table)), id_(id), serial_(serial) {}
  StreamEndNotice(StreamEndNotice&&) noexcept = default;
  StreamEndNotice& operator=(StreamEndNotice&&) = delete;
  ~StreamEndNotice() {
    if (auto table = table_.lock()) table->finished(id_, serial_);
  }

 private:
  std::weak_ptr<CallTable> table_;
  std::uint64_t id_;
  std::uint64_t serial_;
};

struct ConnectionContext {
  ConnectionContext(server::auth::AuthPrincipal principal, std::shared_ptr<server::AppState> app,
                    FrameQueue::Sender outgoing, NativeMethods methods);
  ConnectionContext(const ConnectionContext&) = delete;
  ConnectionContext& operator=(const ConnectionContext&) = delete;
  ~ConnectionContext() { release(); }

  // Stops every stream in the call table and lets go of the frame queue; no frame is sent for them.
  void release();

  server::auth::AuthPrincipal principal;  // a session's record is this connection's own copy
  std::shared_ptr<server::AppState> app;
  FrameQueue::Sender outgoing;
  std::shared_ptr<CallTable> calls;
  NativeMethods methods;
};

std::unique_ptr<ConnectionContext> new_connection_context(server::auth::AuthPrincipal principal,
                                                          std::shared_ptr<server::AppState> app,
                                                          FrameQueue::Sender outgoing,
                                                          NativeMethods methods = NativeMethods::server_table());

// Starts the stream task of one stream call on `executor` and returns at once; the task reports its end
// through `notice`.
support::async::TaskHandle spawn_native_stream_task(std::shared_ptr<server::AppState> app, std::uint64_t id,
                                                   std::string method, support::Json params,
                                                   FrameQueue::Sender outgoing, NativeMethods::Stream stream,
                                                   StreamEndNotice notice, boost::asio::any_io_executor executor);

// The stream task: runs the method's producer and turns its items into `item` frames, ended by one `done`
// (the producer finished) or one `error` frame. Stops the producer when the writer has gone or after an error.
support::async::Awaitable<void> run_native_stream_task(std::shared_ptr<server::AppState> app, std::uint64_t id,
                                                    std::string method, support::Json params,
                                                    FrameQueue::Sender outgoing, NativeMethods::Stream stream,
                                                    StreamEndNotice notice);

// One unary call: awaits the method and queues its one `result` or `error` frame. A failure other than a
// stop becomes `internal` with its text, so no method can end the connection.
support::async::Awaitable<void> run_unary_call(std::shared_ptr<server::AppState> app, FrameQueue::Sender outgoing,
                                            std::uint64_t id, std::string method, support::Json params,
                                            NativeMethods::Unary unary);

// The writer: sends each queued frame as one text message, written out before the next is taken. Ends when
// every sending end is gone and the queue is empty, or at once when a write fails (the frames still queued
// are dropped and later sends fail).
support::async::Awaitable<void> run_frame_writer(FrameQueue::Receiver frames, std::shared_ptr<WsConnection> socket);

// run_native_connection with a chosen method table.
support::async::Awaitable<void> run_native_connection_with(std::shared_ptr<WsConnection> socket,
                                                        std::shared_ptr<server::AppState> state,
                                                        server::auth::AuthPrincipal access, NativeMethods methods);

}  // namespace kavri::net
