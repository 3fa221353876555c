// Waiting for a FifoLock from a coroutine, and `Locked<T>::co_with`. Claims are served in arrival order
// together with the blocking `lock()` callers. Stopping a waiting task withdraws its claim (the wait ends
// with operation_aborted) without disturbing the order of the others.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include "kavri/server/runtime/engine_lock.hpp"

namespace kavri::server {

using LockHandler = std::move_only_function<void(boost::system::error_code)>;

// Completes on the handler's executor once the claim holds the lock (never inline). `slot` is the
// waiting operation's cancellation slot (possibly unconnected).
void start_async_lock(FifoLock& lock, boost::asio::any_io_executor executor, boost::asio::cancellation_slot slot,
                      LockHandler handler);

// Completes once the caller holds `lock`; the caller then owns it and must unlock it.
template <class Token = boost::asio::use_awaitable_t<>>
auto async_lock(FifoLock& lock, Token&& token = {}) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
      [&lock](auto handler) {
        boost::asio::any_io_executor executor = boost::asio::get_associated_executor(handler);
        boost::asio::cancellation_slot slot = boost::asio::get_associated_cancellation_slot(handler);
        start_async_lock(lock, std::move(executor), slot,
                         [h = std::move(handler)](boost::system::error_code ec) mutable { std::move(h)(ec); });
      },
      token);
}

// Holds `lock` once the awaitable completes; a free lock with nobody queued is taken without a trip
// through the executor.
inline boost::asio::awaitable<std::unique_lock<FifoLock>> co_lock(FifoLock& lock) {
  if (!lock.try_lock()) co_await async_lock(lock);
  co_return std::unique_lock<FifoLock>(lock, std::adopt_lock);
}

namespace detail {

template <class R>
struct AwaitedValue {
  static constexpr bool kAwaitable = false;
  using type = R;
};
template <class R, class Executor>
struct AwaitedValue<boost::asio::awaitable<R, Executor>> {
  static constexpr bool kAwaitable = true;
  using type = R;
};

template <class R, class T, class F>
boost::asio::awaitable<R> run_locked(FifoLock* lock, T* value, F body) {
  if (!lock->try_lock()) co_await async_lock(*lock);
  std::unique_lock<FifoLock> held(*lock, std::adopt_lock);
  using Result = std::invoke_result_t<F&, T&>;
  if constexpr (AwaitedValue<Result>::kAwaitable) {
    Result inner = body(*value);
    if constexpr (std::is_void_v<R>)
      co_await std::move(inner);
    else
      co_return co_await std::move(inner);
  } else if constexpr (std::is_void_v<R>) {
    body(*value);
  } else {
    co_return body(*value);
  }
}

}  // namespace detail

template <class T>
template <class F>
auto Locked<T>::co_with(F body) {
  using R = typename detail::AwaitedValue<std::invoke_result_t<F&, T&>>::type;
  return detail::run_locked<R>(&lock_, &value_, std::move(body));
}

}  // namespace kavri::server
