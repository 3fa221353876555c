/*
 * Holds the working parts of a native connection: the method table, the record of stream ids in
 * use, and the tasks that turn calls into frames. Unary and stream tasks put frames into one
 * outgoing queue, and a single writer drains it to the socket. The end of either side is passed
 * along by the queues: a failed write stops the frame queue, the next send is refused, and the
 * stream task then stops its producer. The table tells successive uses of an id apart by serial
 * number, so a late report from an old stream cannot disturb a newer one.
 */
#include "kavri/net/ws/native_context.hpp"

#include <array>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <random>
#include <string_view>
#include <utility>
#include <variant>

#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"

namespace kavri::net {

namespace asio = boost::asio;
using server::RpcError;
using support::async::TaskHandle;

namespace {

// The array size has to match the number of names: a larger one would leave empty entries that
// match an empty method name, and a smaller one does not compile. Being listed here does not
// promise that a producer exists.
constexpr std::array<std::string_view, 14> kStreamMethods = {
    "orchestration.subscribeShell",    "orchestration.subscribeThread", "subscribeServerLifecycle",
    "subscribeTerminalEvents",         "subscribeTerminalMetadata",     "subscribePreviewEvents",
    "subscribeDiscoveredLocalServers", "subscribeBackgroundPolicy",     "previewAutomation.connect",
    "terminal.attach",                 "integration.subscribe",         "git.runStackedAction",
    "server.updateServerWithProgress", "subscribeResourceTelemetry"};

// Drawn once, at first use, from two 32-bit values joined into 64 bits. All tables in the process
// share the key, while the bucket order of the same ids can differ from run to run.
std::uint64_t process_hash_key() {
  static const std::uint64_t key = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }();
  return key;
}

// Tells a stop of the task from a failure of the handler: cancelled asio operations raise
// operation_aborted.
bool is_stop(const std::exception& e) {
  const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
  return system && system->code() == asio::error::operation_aborted;
}

// The item frame of a value, or of an encoded item (its text spliced in as it is).
NativeServerFrame item_frame(std::uint64_t id, StreamItem item) {
  // An item holding an RpcError must not get here, since the std::get below would throw;
  // run_native_stream_task takes errors out first.
  if (auto* encoded = std::get_if<EncodedItem>(&item)) return NativeEncodedItemFrame{id, std::move(encoded->text)};
  return NativeItemFrame{id, std::get<support::Json>(std::move(item))};
}

}  // namespace

bool is_native_stream_method(std::string_view method) {
  for (auto name : kStreamMethods)
    if (name == method) return true;
  return false;
}

NativeMethods NativeMethods::server_table(server::methods::CallerPrincipal caller) {
  return NativeMethods{
      .unary = [caller](std::shared_ptr<server::AppState> state, std::string method, support::Json params) {
        return dispatch_rpc_method(std::move(state), std::move(method), std::move(params), caller);
      },
      .stream = [caller](std::shared_ptr<server::AppState> state, const std::string& method, support::Json params,
                         StreamItems::Sender items, asio::any_io_executor executor) {
        return dispatch_stream_method(std::move(state), method, std::move(params), std::move(items),
                                      std::move(executor), caller);
      }};
}

// ---- call table ----

std::size_t CallTable::KeyedHash::operator()(std::uint64_t id) const noexcept {
  // splitmix64 finaliser over the keyed id
  std::uint64_t z = id ^ key;
  // Each step can be reversed, so different ids still give different 64-bit values, while a change
  // in one bit of the id spreads over the whole result.
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::size_t>(z ^ (z >> 31));
}

CallTable::CallTable(std::size_t kept_finished)
    : entries_(0, KeyedHash{process_hash_key()}), finished_(kept_finished) {}

std::uint64_t CallTable::reserve(std::uint64_t id) {
  const std::uint64_t serial = ++next_serial_;
  Entry& entry = entries_[id];
  // Serial 0 marks an entry that the lookup above has just created. A new or ended id adds one to
  // the count, while replacing a running entry leaves it unchanged because the old use was already
  // counted.
  if (entry.serial == 0 || entry.ended) ++running_;
  entry = Entry{serial, false, TaskHandle()};
  return serial;
}

void CallTable::attach(std::uint64_t id, std::uint64_t serial, TaskHandle task) {
  auto it = entries_.find(id);
  // The stream may have ended before its handle arrives, or the id may have passed to a newer use.
  // Storing the handle then would keep a dead task or overwrite the wrong one.
  if (it == entries_.end() || it->second.serial != serial || it->second.ended) return;
  it->second.task = std::move(task);
}

void CallTable::finished(std::uint64_t id, std::uint64_t serial) {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.serial != serial) return;
  // A second report for the same use must not lower the count again or take another place among
  // the finished ids.
  if (it->second.ended) return;
  --running_;
  it->second.ended = true;
  it->second.task = TaskHandle();
  finished_.ended(id, serial, [this](std::uint64_t old_id, std::uint64_t old_serial) {
    auto old = entries_.find(old_id);
    // The id may have been cancelled and reserved again since that end. If id 2 ended as serial 2
    // and now runs as serial 5, the serials differ and the new entry stays.
    if (old != entries_.end() && old->second.serial == old_serial && old->second.ended) entries_.erase(old);
  });
}

std::optional<TaskHandle> CallTable::take(std::uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  // An ended entry left the count in finished(). A running one leaves it here, and its task's
  // later report finds no entry and changes nothing.
  if (!it->second.ended) --running_;
  TaskHandle task = std::move(it->second.task);
  entries_.erase(it);
  return task;
}

std::vector<TaskHandle> CallTable::take_all() {
  std::vector<TaskHandle> tasks;
  auto entries = std::move(entries_);
  // A moved-from map is valid but in no specified state, so it is cleared explicitly before the
  // table can be used again.
  entries_.clear();
  finished_.clear();
  running_ = 0;
  for (auto& [id, entry] : entries)
    if (entry.task) tasks.push_back(std::move(entry.task));
  return tasks;
}

// ---- context ----

ConnectionContext::ConnectionContext(server::auth::AuthPrincipal principal_, std::shared_ptr<server::AppState> app_,
                                     FrameQueue::Sender outgoing_, NativeMethods methods_)
    : principal(std::move(principal_)),
      app(std::move(app_)),
      outgoing(std::move(outgoing_)),
      calls(std::make_shared<CallTable>()),
      methods(std::move(methods_)) {}

void ConnectionContext::release() {
  // The table is emptied before any stop: a stopped task may report its end while this runs.
  if (calls)
    for (auto& task : calls->take_all()) task.stop();
  // Lets go of this context's sender; the writer finishes once the queue is drained and no other
  // sender is left.
  outgoing.reset();
}

std::unique_ptr<ConnectionContext> new_connection_context(server::auth::AuthPrincipal principal,
                                                          std::shared_ptr<server::AppState> app,
                                                          FrameQueue::Sender outgoing, NativeMethods methods) {
  return std::make_unique<ConnectionContext>(std::move(principal), std::move(app), std::move(outgoing),
                                             std::move(methods));
}

// ---- tasks ----

TaskHandle spawn_native_stream_task(std::shared_ptr<server::AppState> app, std::uint64_t id, std::string method,
                                    support::Json params, FrameQueue::Sender outgoing, NativeMethods::Stream stream,
                                    StreamEndNotice notice, asio::any_io_executor executor) {
  return TaskHandle::spawn(
      std::move(executor),
      [app = std::move(app), id, method = std::move(method), params = std::move(params),
       outgoing = std::move(outgoing), stream = std::move(stream),
       notice = std::make_shared<StreamEndNotice>(std::move(notice))]() mutable -> asio::awaitable<void> {
        // Takes the notice out of the closure and hands it to the coroutine, so the end is
        // reported when the stream's frame goes and not when the closure is destroyed.
        StreamEndNotice own = std::move(*notice);
        co_await run_native_stream_task(std::move(app), id, std::move(method), std::move(params),
                                        std::move(outgoing), std::move(stream), std::move(own));
      });
}

asio::awaitable<void> run_native_stream_task(std::shared_ptr<server::AppState> app, std::uint64_t id,
                                             std::string method, support::Json params, FrameQueue::Sender outgoing,
                                             NativeMethods::Stream stream, StreamEndNotice notice) {
  (void)notice;  // reports the end when this frame goes, however the task ends
  auto executor = co_await asio::this_coro::executor;
  auto channel = StreamItems::create(kStreamItemCapacity);
  StreamItems::Receiver items = std::move(channel.second);
  std::optional<TaskHandle> producer =
      stream ? stream(std::move(app), method, std::move(params), std::move(channel.first), executor) : std::nullopt;
  // No sender may remain in this frame, or recv() below would wait for ever after the producer has
  // finished.
  channel.first.reset();
  if (!producer) {
    // `method` is still intact here because the stream function takes it by reference.
    NativeServerFrame frame = NativeErrorFrame{id, RpcError::unknown_method(method)};
    co_await outgoing.send(std::move(frame));
    co_return;
  }
  for (;;) {
    std::optional<StreamItem> item = co_await items.recv();
    if (!item) {
      NativeServerFrame frame = NativeDoneFrame{id};
      co_await outgoing.send(std::move(frame));
      co_return;
    }
    if (!std::holds_alternative<RpcError>(*item)) {
      NativeServerFrame frame = item_frame(id, std::move(*item));
      if (!co_await outgoing.send(std::move(frame))) {
        // The connection can take no more frames, so the producer is stopped rather than left
        // filling a channel that nobody reads.
        producer->stop();
        co_return;
      }
      continue;
    }
    NativeServerFrame frame = NativeErrorFrame{id, std::get<RpcError>(std::move(*item))};
    co_await outgoing.send(std::move(frame));
    // An error is the stream's last frame, with no done after it, and the producer may still be
    // running when it is sent.
    producer->stop();
    co_return;
  }
}

asio::awaitable<void> run_unary_call(std::shared_ptr<server::AppState> app, FrameQueue::Sender outgoing,
                                     std::uint64_t id, std::string method, support::Json params,
                                     NativeMethods::Unary unary) {
  // Built while `method` still has its value, since the call below moves it away; it stays the
  // answer when the table has no unary function.
  RpcResult result = std::unexpected(RpcError::unknown_method(method));
  if (unary) {
    try {
      auto call = unary(std::move(app), std::move(method), std::move(params));
      result = co_await std::move(call);
    } catch (const std::exception& e) {
      // A stopped call has to unwind without answering; turning the stop into an internal error
      // would queue a frame for a client that is leaving.
      if (is_stop(e)) throw;
      result = std::unexpected(RpcError{server::RpcErrorCode::internal, e.what(), std::nullopt});
    }
  }
  NativeServerFrame frame = result ? NativeServerFrame(NativeResultFrame{id, std::move(*result)})
                                   : NativeServerFrame(NativeErrorFrame{id, std::move(result).error()});
  co_await outgoing.send(std::move(frame));
}

asio::awaitable<void> run_frame_writer(FrameQueue::Receiver frames, std::shared_ptr<WsConnection> socket) {
  for (;;) {
    std::optional<QueuedFrame> frame = co_await frames.recv();
    if (!frame) co_return;
    if (!co_await socket->write_text(std::move(frame->text))) {
      // Makes later sends on the queue fail, which is how the stream tasks learn that the socket
      // no longer accepts output.
      frames.stop();
      co_return;
    }
  }
}

}  // namespace kavri::net
