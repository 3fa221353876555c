#include "kavri/net/ws/raised_signal.hpp"

#include <cstdint>

#include "kavri/support/async/wait_async.hpp"

namespace kavri::net {

boost::asio::awaitable<void> wait_raised(std::shared_ptr<RaisedSignal> signal) {
  for (;;) {
    // The version is taken before the flag is read, so a raise in between still wakes the wait.
    const std::uint64_t seen = signal->notifier.version();
    if (signal->raised) co_return;
    co_await support::async::async_wait_changed(signal->notifier, seen);
  }
}

}  // namespace kavri::net
