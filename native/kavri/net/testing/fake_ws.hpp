// An in-memory WsConnection for connection-loop tests: the test feeds client messages and reads what the
// server wrote, all on one io_context.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "kavri/net/ws/ws_connection.hpp"
#include "kavri/support/async/notifier.hpp"
#include "kavri/support/async/wait_async.hpp"

namespace kavri::net::testing {

// Both sides share plain members without a lock, so the test side must be called on the thread
// that runs `io`. `io` is held by reference and must outlive this object.
class FakeWs final : public WsConnection {
 public:
  explicit FakeWs(boost::asio::io_context& io) : io_(io) {}

  // Test side.
  void client_sends_text(std::string text) { push({WsMessage::Kind::text, std::move(text)}); }
  void client_sends_binary(std::string bytes) { push({WsMessage::Kind::binary, std::move(bytes)}); }
  void client_closes() { push({WsMessage::Kind::closed, {}}); }
  void read_fails() { push({WsMessage::Kind::error, {}}); }
  // Every later write_text fails.
  void break_writes() { writes_fail_ = true; }
  // write_text waits until `release_writes` (a slow client).
  void hold_writes() { hold_ = true; }
  void release_writes() {
    // Cleared before the notify, so a woken writer finds the gate open and does not wait again.
    hold_ = false;
    write_gate_.notify();
  }

  const std::vector<std::string>& written() const { return written_; }
  struct Close {
    std::uint16_t code;
    std::string reason;
  };
  const std::optional<Close>& closed_with() const { return close_; }

  // Connection side.
  boost::asio::any_io_executor executor() override { return io_.get_executor(); }

  boost::asio::awaitable<WsMessage> read() override {
    for (;;) {
      // The version is taken before the inbox is checked, so a push after the check changes it and
      // the wait returns.
      const auto seen = arrived_.version();
      if (!inbox_.empty()) {
        // An end message is removed like any other, so a second read after `client_closes` waits
        // for more input.
        WsMessage message = std::move(inbox_.front());
        inbox_.pop_front();
        co_return message;
      }
      co_await support::async::async_wait_changed(arrived_, seen);
    }
  }

  boost::asio::awaitable<bool> write_text(std::string text) override {
    while (hold_) co_await support::async::async_wait_changed(write_gate_, write_gate_.version());
    // Checked after the hold, so a write that was held when `break_writes` was called fails once
    // released.
    if (writes_fail_) co_return false;
    written_.push_back(std::move(text));
    co_return true;
  }

  boost::asio::awaitable<void> close(std::uint16_t code, std::string reason) override {
    // Only records the call: a pending `read` is not woken, and a second close overwrites the
    // first.
    close_ = Close{code, std::move(reason)};
    co_return;
  }

 private:
  void push(WsMessage message) {
    inbox_.push_back(std::move(message));
    arrived_.notify();
  }

  boost::asio::io_context& io_;
  std::deque<WsMessage> inbox_;
  support::async::AsyncNotifier arrived_;
  support::async::AsyncNotifier write_gate_;
  bool hold_ = false;
  bool writes_fail_ = false;
  std::vector<std::string> written_;
  std::optional<Close> close_;
};

}  // namespace kavri::net::testing
