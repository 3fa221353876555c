// A mutex for coroutines: waiting for it suspends the task instead of blocking its thread, so it may be held
// across co_await (a whole line written to a child, a child's exit awaited under its lock). Waiters are
// served first come, first served; a stopped task leaves the wait with operation_aborted and never holds it.
#pragma once

#include <memory>
#include <utility>

#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::support::process {

class AsyncMutex {
 public:
  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }
    void unlock() {
      if (mutex_) std::exchange(mutex_, nullptr)->unlock();
    }
    explicit operator bool() const { return mutex_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_ = nullptr;
  };

  support::async::Awaitable<Guard> lock();
  // The guard is empty when the mutex is held.
  Guard try_lock();

  struct State;

 private:
  void unlock();
  std::shared_ptr<State> state_;
};

}  // namespace kavri::support::process
