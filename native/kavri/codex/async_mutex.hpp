// An asynchronous mutex for coroutines: waiters are served in arrival order, a stopped waiter leaves the
// line with operation_aborted, and `try_lock` never waits. It is a one-slot channel: holding the lock is
// having a token in the slot.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <memory>
#include <utility>

namespace kavri::codex {

class AsyncMutex {
  using Slot = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

 public:
  explicit AsyncMutex(boost::asio::any_io_executor executor) : slot_(std::move(executor), 1) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Releases the lock when destroyed (or on `unlock`).
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        owner_ = std::exchange(other.owner_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }
    void unlock() {
      if (owner_) std::exchange(owner_, nullptr)->release();
    }
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    AsyncMutex* owner_ = nullptr;
  };

  boost::asio::awaitable<Guard> lock() {
    const boost::system::error_code token_value;
    if (!slot_.try_send(token_value)) {
      auto waiting = slot_.async_send(token_value, boost::asio::use_awaitable);
      co_await std::move(waiting);
    }
    co_return Guard(this);
  }
  // The lock when it is free now; an empty guard otherwise.
  Guard try_lock() { return slot_.try_send(boost::system::error_code{}) ? Guard(this) : Guard(); }

 private:
  void release() { slot_.try_receive([](boost::system::error_code) {}); }
  Slot slot_;
};

// A value reachable only while its mutex is held; shared between tasks through a shared_ptr.
template <class T>
struct AsyncLocked {
  template <class... Args>
  explicit AsyncLocked(boost::asio::any_io_executor executor, Args&&... args)
      : mutex(std::move(executor)), value(std::forward<Args>(args)...) {}
  AsyncMutex mutex;
  T value;
};

template <class T>
using SharedLocked = std::shared_ptr<AsyncLocked<T>>;

}  // namespace kavri::codex
