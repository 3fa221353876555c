// The bounded channel from an app-server's two readers to the one consumer of its messages. It ends when
// both readers have finished (after everything they queued has been received); once the consumer drops its
// end, every further send fails and the readers stop.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "kavri/codex/message.hpp"

namespace kavri::codex {

inline constexpr std::size_t kEventChannelCapacity = 1024;

namespace detail {
struct EventChannelState {
  using Channel =
      boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<CodexMessage>)>;
  EventChannelState(boost::asio::any_io_executor executor, std::size_t capacity, int writers)
      : channel(std::move(executor), capacity), senders(writers) {}
  Channel channel;  // an empty optional marks the end
  std::atomic<int> senders;
};
}  // namespace detail

// One reader's sending end. `finish` must be awaited once when the reader ends.
class CodexEventSender {
 public:
  CodexEventSender() = default;
  explicit CodexEventSender(std::shared_ptr<detail::EventChannelState> state) : state_(std::move(state)) {}

  // Waits for room; false once the consumer is gone (or the task was stopped).
  boost::asio::awaitable<bool> send(CodexMessage message) {
    boost::system::error_code ec;
    const boost::system::error_code no_error;
    std::optional<CodexMessage> item(std::move(message));
    auto token = boost::asio::redirect_error(boost::asio::use_awaitable, ec);
    auto sending = state_->channel.async_send(no_error, std::move(item), token);
    co_await std::move(sending);
    co_return !ec;
  }

  // This reader is done; the last one to finish queues the end mark behind everything already queued.
  boost::asio::awaitable<void> finish() {
    if (!state_) co_return;
    auto state = std::move(state_);
    if (state->senders.fetch_sub(1) != 1) co_return;
    boost::system::error_code ec;
    const boost::system::error_code no_error;
    std::optional<CodexMessage> end;
    auto token = boost::asio::redirect_error(boost::asio::use_awaitable, ec);
    auto sending = state->channel.async_send(no_error, std::move(end), token);
    co_await std::move(sending);
  }

 private:
  std::shared_ptr<detail::EventChannelState> state_;
};

// The consuming end; dropping it stops the readers at their next send.
class CodexEventReceiver {
 public:
  CodexEventReceiver() = default;
  explicit CodexEventReceiver(std::shared_ptr<detail::EventChannelState> state) : state_(std::move(state)) {}
  CodexEventReceiver(CodexEventReceiver&& other) noexcept
      : state_(std::move(other.state_)), ended_(other.ended_) {}
  CodexEventReceiver& operator=(CodexEventReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      ended_ = other.ended_;
    }
    return *this;
  }
  ~CodexEventReceiver() { release(); }

  // The next message, waiting for one; nothing once the channel has ended. A stopped task leaves the wait
  // with operation_aborted.
  boost::asio::awaitable<std::optional<CodexMessage>> recv() {
    if (ended_ || !state_) co_return std::nullopt;
    boost::system::error_code ec;
    auto token = boost::asio::redirect_error(boost::asio::use_awaitable, ec);
    auto receiving = state_->channel.async_receive(token);
    std::optional<CodexMessage> item = co_await std::move(receiving);
    if (ec == boost::asio::error::operation_aborted || ec == boost::asio::experimental::error::channel_cancelled)
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    if (ec || !item) {
      ended_ = true;
      co_return std::nullopt;
    }
    co_return item;
  }

  // A message that is waiting now, without waiting. Seeing the end mark makes `ended` true.
  std::optional<CodexMessage> try_recv() {
    if (ended_ || !state_) return std::nullopt;
    std::optional<CodexMessage> out;
    bool got = state_->channel.try_receive([&](boost::system::error_code ec, std::optional<CodexMessage> item) {
      if (ec || !item) ended_ = true;
      else out = std::move(item);
    });
    if (!got) return std::nullopt;
    return out;
  }

  bool ended() const { return ended_ || !state_; }

 private:
  void release() {
    if (!state_) return;
    state_->channel.cancel();
    state_->channel.close();
    state_.reset();
  }
  std::shared_ptr<detail::EventChannelState> state_;
  bool ended_ = false;
};

struct CodexEventChannel {
  CodexEventSender stdout_sender;
  CodexEventSender stderr_sender;
  CodexEventReceiver receiver;
};

// A channel for the two readers.
inline CodexEventChannel make_codex_event_channel(boost::asio::any_io_executor executor,
                                                  std::size_t capacity = kEventChannelCapacity) {
  auto state = std::make_shared<detail::EventChannelState>(std::move(executor), capacity, 2);
  return {CodexEventSender(state), CodexEventSender(state), CodexEventReceiver(state)};
}

}  // namespace kavri::codex
