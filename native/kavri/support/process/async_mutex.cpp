/*
 * Hands a lock from holder to waiter without blocking a thread for the wait: `locked` and the
 * queue sit in a shared state behind a briefly held std::mutex. lock() tries the fast path first,
 * then queues a callback that resumes its coroutine. unlock() passes ownership to the oldest
 * waiter, or clears `locked` when none waits.
 */
#include "kavri/support/process/async_mutex.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace kavri::support::process {

namespace asio = boost::asio;

struct AsyncMutex::State {
  struct Waiter {
    // Lets a cancellation find its own entry, since positions shift as other waiters leave.
    std::uint64_t id;
    // Resumes the waiter on its own executor; true when it now holds the mutex.
    std::move_only_function<void(bool)> resume;
  };
  std::mutex mutex;
  bool locked = false;
  std::uint64_t next_id = 0;
  std::deque<Waiter> waiters;
};

AsyncMutex::AsyncMutex() : state_(std::make_shared<State>()) {}
AsyncMutex::~AsyncMutex() = default;

AsyncMutex::Guard AsyncMutex::try_lock() {
  std::lock_guard lock(state_->mutex);
  if (state_->locked) return Guard();
  state_->locked = true;
  return Guard(this);
}

void AsyncMutex::unlock() {
  std::move_only_function<void(bool)> next;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->waiters.empty()) {
      state_->locked = false;
      return;
    }
    next = std::move(state_->waiters.front().resume);
    state_->waiters.pop_front();  // handed over: stays locked
  }
  next(true);
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  if (Guard guard = try_lock()) co_return guard;
  std::shared_ptr<State> state = state_;
  auto initiate = [state](auto handler) {
    auto executor = asio::get_associated_executor(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    auto resume = [executor, shared, slot](bool granted) mutable {
      asio::post(executor, [shared, slot, granted]() mutable {
        // Removed before the coroutine resumes, as its next wait may use the same slot.
        if (slot.is_connected()) slot.clear();
        (*shared)(granted ? boost::system::error_code() : asio::error::operation_aborted);
      });
    };
    std::unique_lock lock(state->mutex);
    // The holder may have let go since try_lock() failed; queueing now would wait for an unlock()
    // that has already run.
    if (!state->locked) {
      state->locked = true;
      lock.unlock();
      resume(true);
      return;
    }
    const std::uint64_t id = state->next_id++;
    // Installed before the waiter becomes visible to unlock(), so a grant never races with it.
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr<State>(state), id](asio::cancellation_type) {
        auto s = weak.lock();
        if (!s) return;
        std::move_only_function<void(bool)> abort;
        {
          std::lock_guard guard(s->mutex);
          for (auto it = s->waiters.begin(); it != s->waiters.end(); ++it) {
            if (it->id == id) {
              abort = std::move(it->resume);
              s->waiters.erase(it);
              break;
            }
          }
        }
        // Empty when unlock() took the entry first: the grant then stands.
        if (abort) abort(false);
      });
    }
    state->waiters.push_back({id, std::move(resume)});
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code)>(
      std::move(initiate), asio::use_awaitable);
  // Reached only with a grant: a cancelled wait throws from the co_await above. The guard keeps a
  // plain pointer, so the AsyncMutex must outlive it.
  co_return Guard(this);
}

}  // namespace kavri::support::process
