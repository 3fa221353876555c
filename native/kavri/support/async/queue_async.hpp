// The waiting ends of AsyncQueue (queue.hpp): `send` waits for room, `recv` for a value. Coroutine code that
// calls them includes this header.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <mutex>
#include <optional>
#include <utility>

#include "kavri/support/async/queue.hpp"
#include "kavri/support/async/wait_async.hpp"

namespace kavri::support::async {

// A stop leaves its mark in the coroutine's cancellation state, so it can be seen here without any
// wait taking place.
inline boost::asio::awaitable<void> throw_if_stopped() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none)
    throw boost::system::system_error(boost::asio::error::operation_aborted);
}

template <class T>
boost::asio::awaitable<bool> AsyncQueue<T>::Sender::send(T value) {
  // Checked before anything is queued: a send that finds room never reaches the wait below, which
  // would otherwise notice the stop.
  co_await throw_if_stopped();
  if (!shared_) co_return false;
  Shared& s = *shared_;
  const std::size_t size = s.weigh(value);
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(s.mutex);
      if (s.receiver_stopped) co_return false;
      if (s.has_room(size)) {
        s.push(std::move(value), size);
        break;
      }
      // Read under the mutex: a receiver pops under it and notifies afterwards, so a pop that
      // follows this read raises the version past `seen` and ends the wait.
      seen = s.not_full.version();
    }
    // Waking promises no room. With capacity 1 and two waiting senders, one pop wakes both; one
    // pushes and the other waits again.
    co_await async_wait_changed(s.not_full, seen);
  }
  // The mutex is already released here, as the receiver may resume inside this call and lock it.
  s.not_empty.notify_here();
  co_return true;
}

template <class T>
boost::asio::awaitable<std::optional<T>> AsyncQueue<T>::Receiver::recv() {
  Shared& s = *shared_;
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::unique_lock lock(s.mutex);
      if (!s.items.empty()) {
        T value = s.pop();
        lock.unlock();
        s.not_full.notify();
        co_return std::optional<T>(std::move(value));
      }
      // Tested only once the queue is empty, so values left by the last sender are still
      // delivered.
      if (s.senders == 0) co_return std::nullopt;
      seen = s.not_empty.version();
    }
    co_await async_wait_changed(s.not_empty, seen);
  }
}

}  // namespace kavri::support::async
