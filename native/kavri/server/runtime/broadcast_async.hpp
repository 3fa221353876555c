// Receiving from a Broadcast inside a coroutine, without holding a thread while waiting.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "kavri/server/runtime/broadcast.hpp"
#include "kavri/support/async/wait_async.hpp"

namespace kavri::server {

// The next value, a lag report, or Closed; never Empty. Stopping the task ends the wait.
template <class T>
boost::asio::awaitable<RecvResult<T>> async_recv(typename Broadcast<T>::Receiver& receiver) {
  for (;;) {
    const std::uint64_t seen = receiver.notifier().version();
    RecvResult<T> result = receiver.try_recv();
    if (!std::holds_alternative<Empty>(result)) co_return result;
    co_await support::async::async_wait_changed(receiver.notifier(), seen);
  }
}

}  // namespace kavri::server
