/*
 * Serves one native WebSocket connection from admission to close. The main loop reads a message,
 * parses it and awaits its handling before it takes the next one; pings, cancels and calls are
 * told apart on the way. Stream calls run as tasks of their own, while other calls are awaited in
 * the loop. Answers go through one bounded queue to a writer task, and a second task raises a
 * signal when the session is revoked. When the loop ends, the context lets go of its streams and
 * sending end, the writer drains the queue, and only then is a revoked socket closed.
 */
#include "kavri/net/ws/native_connection.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <deque>
#include <random>
#include <utility>
#include <variant>

#include "kavri/net/ws/native_context.hpp"
#include "kavri/net/ws/raised_signal.hpp"
#include "kavri/net/ws/watched_call.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/app/session_watch.hpp"
#include "kavri/support/async/notifier.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/async/wait_async.hpp"
#include "kavri/server/config/settings_defaults.hpp"
#include "kavri/server/methods/settings.hpp"
#include "kavri/server/methods/turn_start.hpp"

namespace kavri::net {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using server::RpcError;
using support::async::AsyncNotifier;
using support::async::TaskHandle;

namespace {

// The scope check before any call runs. An account-API connection depends on the server settings, read
// afresh for every call so a switch takes effect at once.
std::optional<RpcError> authorize(const ConnectionContext& ctx, std::string_view method) {
  // Stays false for other kinds of principal, which therefore cost no settings load.
  bool account_api = false;
  if (std::holds_alternative<server::auth::AccountApiPrincipal>(ctx.principal)) {
    const auto settings = server::config::load_server_settings(ctx.app->config);
    account_api = server::auth::account_api_enabled(support::to_json_text(settings));
  }
  auto refusal = server::auth::authorize_rpc_method(ctx.principal, method, account_api);
  if (!refusal) return std::nullopt;
  RpcError error{server::RpcErrorCode::forbidden, std::move(refusal->message), std::nullopt};
  // Details that do not parse are left out; the refusal still goes out with its message.
  if (refusal->details_json) {
    auto details = support::parse_json(*refusal->details_json);
    if (details) error.details = std::move(*details);
  }
  return error;
}

// A text message that is the cancel frame of call `id`.
bool cancels(const WsMessage& message, std::uint64_t id) {
  // Text that does not parse, or a cancel of another id, is not a match: with call 7 running, a
  // cancel of 8 gives false.
  if (message.kind != WsMessage::Kind::text) return false;
  auto frame = parse_client_frame(message.payload);
  const auto* cancel = frame ? std::get_if<contracts::ClientCancelFrame>(&*frame) : nullptr;
  return cancel && cancel->id == id;
}

// What the loop keeps for its connection: the socket, the messages read ahead while a lookup call ran, and
// the turn images the connection has had stored.
struct Reading {
  std::shared_ptr<WsConnection> socket;
  // Handed to both the watched call and next_message, so a message read ahead during a call is
  // still there for the main loop afterwards.
  std::deque<WsMessage> held;
  server::methods::TurnImageBudget images;
};

// Runs the checks in order, and the first refusal is answered with an error frame under the call's
// id and ends the call. What passes becomes a stream task, a watched call or a plain unary call.
asio::awaitable<void> process_call(ConnectionContext& ctx, contracts::ClientCallFrame call,
                                   asio::any_io_executor executor, Reading& reading) {
  if (ctx.calls->holds(call.id)) {
    NativeServerFrame frame = NativeErrorFrame{call.id, RpcError{server::RpcErrorCode::conflict, "request id in use", std::nullopt}};
    co_await ctx.outgoing.send(std::move(frame));
    co_return;
  }
  if (auto refused = authorize(ctx, call.method)) {
    NativeServerFrame frame = NativeErrorFrame{call.id, std::move(*refused)};
    co_await ctx.outgoing.send(std::move(frame));
    co_return;
  }
  if (auto refused = server::methods::settings_change_refusal(ctx.principal, call.method, call.params)) {
    NativeServerFrame frame = NativeErrorFrame{call.id, std::move(*refused)};
    co_await ctx.outgoing.send(std::move(frame));
    co_return;
  }
  // Comes after the id, scope and settings checks, so a call refused by one of them never reaches
  // the connection's image budget.
  if (auto refused = reading.images.admit(call.method, call.params)) {
    NativeServerFrame frame = NativeErrorFrame{call.id, std::move(*refused)};
    co_await ctx.outgoing.send(std::move(frame));
    co_return;
  }
  if (is_native_stream_method(call.method)) {
    // The call being handled is not yet counted, so it may take the last free place but not one
    // beyond the limit.
    if (ctx.calls->running() >= kMaxOpenStreams) {
      NativeServerFrame frame = NativeErrorFrame{
          call.id, RpcError{server::RpcErrorCode::rejected, too_many_open_streams_message(kMaxOpenStreams), std::nullopt}};
      co_await ctx.outgoing.send(std::move(frame));
      co_return;
    }
    // The id is taken before the task starts: a task that ends at once still finds its entry.
    const std::uint64_t serial = ctx.calls->reserve(call.id);
    // The id alone does not name this run: once a cancel has taken the entry of id 7, the client
    // may call with 7 again while the first task is still ending. The serial goes to both the
    // notice and attach to tell the two runs apart.
    StreamEndNotice notice(ctx.calls, call.id, serial);
    auto task = spawn_native_stream_task(ctx.app, call.id, std::move(call.method), std::move(call.params),
                                         ctx.outgoing, ctx.methods.stream, std::move(notice), executor);
    ctx.calls->attach(call.id, serial, std::move(task));
    co_return;
  }
  // Copies, because the calls below consume them by move while the context must keep its own for
  // the next frame.
  auto state = ctx.app;
  auto outgoing = ctx.outgoing;
  auto unary = ctx.methods.unary;
  // An empty unary handler must not be invoked here, so it takes the ordinary path at the end
  // whatever the method.
  if (unary && stops_with_its_caller(call.method)) {
    // Read on while it runs: the connection's end stops it, and then nobody is answered; a cancel of its id
    // stops it too, answered as a cancelled stream is.
    RpcResult result = std::unexpected(RpcError::unknown_method(call.method));
    try {
      auto running = unary(std::move(state), call.method, std::move(call.params));
      CallWatch watch;
      watch.withdraws = [id = call.id](const WsMessage& message) { return cancels(message, id); };
      auto watching = run_watched_call(reading.socket, reading.held, std::move(running), std::move(watch));
      WatchedCall watched = co_await std::move(watching);
      if (watched.withdrawn) {
        NativeServerFrame done = NativeDoneFrame{call.id};
        co_await outgoing.send(std::move(done));
        co_return;
      }
      // No result and no withdrawal means the connection ended during the call, so no frame is
      // queued.
      if (!watched.result) co_return;
      result = std::move(*watched.result);
    } catch (const boost::system::system_error& e) {
      // Asio reports a cancelled operation as operation_aborted. It is rethrown so that stopping
      // this connection unwinds the coroutine instead of turning into an error answer. Other
      // failures are stored in the result and sent after the try block, since co_await is not
      // allowed inside a catch handler.
      if (e.code() == asio::error::operation_aborted) throw;
      result = std::unexpected(RpcError{server::RpcErrorCode::internal, e.what(), std::nullopt});
    } catch (const std::exception& e) {
      result = std::unexpected(RpcError{server::RpcErrorCode::internal, e.what(), std::nullopt});
    }
    NativeServerFrame frame = result ? NativeServerFrame(NativeResultFrame{call.id, std::move(*result)})
                                     : NativeServerFrame(NativeErrorFrame{call.id, std::move(result).error()});
    co_await outgoing.send(std::move(frame));
    co_return;
  }
  co_await run_unary_call(std::move(state), std::move(outgoing), call.id, std::move(call.method),
                          std::move(call.params), std::move(unary));
}

asio::awaitable<void> process_frame(ConnectionContext& ctx, contracts::ClientFrame frame,
                                    asio::any_io_executor executor, Reading& reading) {
  if (std::holds_alternative<contracts::ClientPingFrame>(frame)) {
    NativeServerFrame pong = NativePongFrame{};
    co_await ctx.outgoing.send(std::move(pong));
    co_return;
  }
  if (auto* cancel = std::get_if<contracts::ClientCancelFrame>(&frame)) {
    // A cancel whose id has no entry, such as a second cancel of the same stream, gets no answer.
    auto task = ctx.calls->take(cancel->id);
    if (!task) co_return;
    task->stop();
    NativeServerFrame done = NativeDoneFrame{cancel->id};
    co_await ctx.outgoing.send(std::move(done));
    co_return;
  }
  // A call is the one kind left here. std::get throws on another alternative, so a new frame kind
  // needs its own branch above.
  co_await process_call(ctx, std::get<contracts::ClientCallFrame>(std::move(frame)), std::move(executor), reading);
}

// Stops what is still running when the connection task leaves early (it was itself stopped).
struct ConnectionTasks {
  TaskHandle writer;
  TaskHandle watch;
  ConnectionContext* context = nullptr;
  ~ConnectionTasks() {
    // After a normal end this is the second release of the same context, so release() has to
    // tolerate being repeated.
    if (context) context->release();
    watch.stop();
    writer.stop();
  }
};

}  // namespace

asio::awaitable<void> run_native_connection_with(std::shared_ptr<WsConnection> socket,
                                                 std::shared_ptr<server::AppState> state,
                                                 server::auth::AuthPrincipal access, NativeMethods methods) {
  auto executor = socket->executor();
  server::SessionConnectionGuard guard(*state->auth, access);
  // Decided before the queue and tasks exist, so a refused socket has nothing to stop or drain.
  if (!guard.admitted()) {
    co_await socket->close(server::kTooManySocketsCloseCode, std::string(server::kTooManySocketsReason));
    co_return;
  }
  // Bounded twice, by number of frames and by their total text bytes, so a few very large frames
  // can fill it as well as many small ones.
  auto queue = FrameQueue::create(kWriterQueueCapacity, kWsQueuedBytesMax,
                                 [](const QueuedFrame& frame) { return frame.text.size(); });
  auto ctx = new_connection_context(access, state, std::move(queue.first), std::move(methods));

  // Declared after ctx and so destroyed before it, which keeps the raw context pointer valid in
  // the destructor.
  ConnectionTasks tasks;
  tasks.context = ctx.get();
  auto writer_done = std::make_shared<RaisedSignal>();
  tasks.writer = TaskHandle::spawn(
      executor, [frames = std::make_shared<FrameQueue::Receiver>(std::move(queue.second)), socket,
                 writer_done]() -> asio::awaitable<void> {
        // Raised from a destructor so that the final wait also ends when the writer throws or is
        // stopped. It is declared before the receiver and so runs after that local is destroyed.
        struct Raise {
          std::shared_ptr<RaisedSignal> signal;
          ~Raise() { signal->raise(); }
        } raise{writer_done};
        FrameQueue::Receiver own = std::move(*frames);
        auto out = socket;
        co_await run_frame_writer(std::move(own), std::move(out));
      });
  auto revoked = std::make_shared<RaisedSignal>();
  tasks.watch = TaskHandle::spawn(executor, [state, access, revoked]() -> asio::awaitable<void> {
    auto principal = access;
    co_await server::await_session_revoked(*state->auth, std::move(principal));
    revoked->raise();
  });

  Reading reading{socket, {}, {}};
  // Neither the next message nor the revocation has priority: when both are ready, a coin decides.
  std::minstd_rand coin(std::random_device{}());
  bool end_for_revocation = false;
  for (;;) {
    // Looked at between frames only: a frame already being handled is finished first. When the
    // coin lets a raised signal pass, the combined wait below considers it again.
    if (revoked->raised && (coin() & 1)) {
      end_for_revocation = true;
      break;
    }
    auto read = next_message(*socket, reading.held);
    auto watch = wait_raised(revoked);
    // The first side to finish cancels the other. Index 0 holds a message and index 1 means the
    // session was revoked, with no message to handle.
    std::variant<WsMessage, std::monostate> next = co_await (std::move(read) || std::move(watch));
    if (next.index() == 1) {
      end_for_revocation = true;
      break;
    }
    WsMessage& message = std::get<0>(next);
    // Binary messages are ignored and the connection goes on; a message that is neither binary nor
    // text ends the loop.
    if (message.kind == WsMessage::Kind::binary) continue;
    if (message.kind != WsMessage::Kind::text) break;
    auto intake = read_client_frame(message.payload);
    if (auto* unreadable = std::get_if<UnreadableFrame>(&intake)) {
      // An unreadable frame is answered only if a call id could be recovered from it; without one
      // there is nothing to address the error to. Either way the connection stays open.
      if (!unreadable->call_id) continue;
      NativeServerFrame answer = unreadable_call_error(*unreadable->call_id, unreadable->error);
      co_await ctx->outgoing.send(std::move(answer));
      continue;
    }
    co_await process_frame(*ctx, std::get<contracts::ClientFrame>(std::move(intake)), executor, reading);
  }

  // Streams are stopped without frames; the writer then writes what is queued and ends once the last
  // sending end is gone.
  ctx->release();
  // The version is read between two looks at the flag. A raise before that read is seen by the
  // second look, and a later one changes the version, so the wait does not sleep through it.
  while (!writer_done->raised) {
    const auto seen = writer_done->notifier.version();
    if (writer_done->raised) break;
    co_await support::async::async_wait_changed(writer_done->notifier, seen);
  }
  // Closing comes after the drain, so answers already queued are handed to the writer before the
  // close.
  if (end_for_revocation) co_await socket->close(1008, "session revoked");
}

asio::awaitable<void> run_native_connection(std::shared_ptr<WsConnection> socket,
                                            std::shared_ptr<server::AppState> state,
                                            server::auth::AuthPrincipal access) {
  // The method table gets its own copy of the principal, made before access is moved away in the
  // next statement.
  NativeMethods methods = NativeMethods::server_table(std::make_shared<const server::auth::AuthPrincipal>(access));
  co_await run_native_connection_with(std::move(socket), std::move(state), std::move(access), std::move(methods));
}

}  // namespace kavri::net
