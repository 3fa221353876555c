// The engine lock: one mutex granted strictly first come, first served, so that a burst of dispatches
// cannot starve a query or the other way round. `Locked<T>` keeps a value reachable only under it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

namespace kavri::server {

class FifoLock {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      ++serving_;
    }
    // Every waiter checks whether its ticket came up; only one of them proceeds.
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Runs `body` with the value while holding the lock, and returns its result. Nothing that refers into
  // the value may leave `body`.
  template <class F>
  decltype(auto) with(F&& body) {
    std::lock_guard guard(lock_);
    return std::forward<F>(body)(value_);
  }

 private:
  FifoLock lock_;
  T value_;
};

}  // namespace kavri::server
