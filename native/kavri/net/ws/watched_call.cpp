#include "kavri/net/ws/watched_call.hpp"

#include <array>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "kavri/net/ws/raised_signal.hpp"
#include "kavri/support/async/task_async.hpp"

namespace kavri::net {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::array<std::string_view, 9> kStoppable = {
    "projects.listEntries",   "projects.searchEntries", "projects.searchContents",
    "vcs.refreshStatus",      "vcs.listRefs",           "review.getDiffPreview",
    "review.getDiffFileContents", "projects.readFile",  "filesystem.browse"};

bool ends_connection(const WsMessage& message) {
  return message.kind == WsMessage::Kind::closed || message.kind == WsMessage::Kind::error;
}

// Reads the next message into `taken`. Raced against the call's end, the read can be cancelled after it has
// already taken a message (its wake-up was on its way); the race waits for both sides, so the message is kept.
asio::awaitable<void> read_into(std::shared_ptr<WsConnection> socket, std::shared_ptr<std::optional<WsMessage>> taken) {
  *taken = co_await socket->read();
}

}  // namespace

bool stops_with_its_caller(std::string_view method) {
  for (std::string_view name : kStoppable)
    if (name == method) return true;
  return false;
}

asio::awaitable<WsMessage> next_message(WsConnection& socket, std::deque<WsMessage>& held) {
  if (!held.empty()) {
    WsMessage message = std::move(held.front());
    // The end stays: every later read sees it again.
    if (!ends_connection(message)) held.pop_front();
    co_return message;
  }
  co_return co_await socket.read();
}

asio::awaitable<WatchedCall> run_watched_call(std::shared_ptr<WsConnection> socket, std::deque<WsMessage>& held,
                                              asio::awaitable<RpcResult> call, CallWatch watch) {
  auto result = std::make_shared<std::optional<RpcResult>>();
  auto error = std::make_shared<std::exception_ptr>();
  auto done = std::make_shared<RaisedSignal>();
  support::async::TaskHandle task = support::async::TaskHandle::spawn(
      socket->executor(), [call = std::move(call), result, error, done]() mutable -> asio::awaitable<void> {
        struct Raise {
          std::shared_ptr<RaisedSignal> signal;
          ~Raise() { signal->raise(); }
        } raise{done};
        try {
          result->emplace(co_await std::move(call));
        } catch (const boost::system::system_error& e) {
          if (e.code() != asio::error::operation_aborted) *error = std::current_exception();
        } catch (...) {
          *error = std::current_exception();
        }
      });

  WatchedCall watched;
  bool stopped = false;
  // Nothing is read ahead once the connection's end is held, or while the held messages are at their room.
  while (!done->raised && !stopped && held.size() < kHeldMessages && (held.empty() || !ends_connection(held.back()))) {
    auto taken = std::make_shared<std::optional<WsMessage>>();
    auto wait = wait_raised(done);
    auto read = read_into(socket, taken);
    co_await (std::move(wait) || std::move(read));
    if (!*taken) break;  // the call ended first and nothing was read
    WsMessage message = std::move(**taken);
    if (ends_connection(message)) {
      held.push_back(std::move(message));
      if (!watch.stops_at_end) break;
      stopped = true;
    } else if (watch.withdraws && watch.withdraws(message)) {
      watched.withdrawn = true;
      stopped = true;
    } else if (!watch.answer_now || !co_await watch.answer_now(message)) {
      held.push_back(std::move(message));
    }
  }
  if (stopped) task.stop();
  co_await wait_raised(done);
  if (*error) std::rethrow_exception(*error);
  if (!stopped) watched.result = std::move(*result);
  co_return watched;
}

}  // namespace kavri::net
