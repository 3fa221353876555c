// Awaiting an AsyncNotifier from a coroutine. The wait supports per-operation cancellation: stopping the
// waiting task ends the wait with operation_aborted (a thrown system_error inside a coroutine).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <utility>

#include "kavri/support/async/notifier.hpp"

namespace kavri::support::async {

using WaitHandler = std::move_only_function<void(boost::system::error_code, std::uint64_t)>;

// Completes on the handler's own executor once the version differs from `seen` (at once when it already
// does), with the version then current.
// `slot` is the waiting operation's cancellation slot (possibly unconnected).
void start_wait_changed(const AsyncNotifier& notifier, std::uint64_t seen, boost::asio::any_io_executor executor,
                        boost::asio::cancellation_slot slot, WaitHandler handler);

template <class Token = boost::asio::use_awaitable_t<>>
auto async_wait_changed(const AsyncNotifier& notifier, std::uint64_t seen, Token&& token = {}) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code, std::uint64_t)>(
      [&notifier](auto handler, std::uint64_t seen_version) {
        boost::asio::any_io_executor executor = boost::asio::get_associated_executor(handler);
        boost::asio::cancellation_slot slot = boost::asio::get_associated_cancellation_slot(handler);
        start_wait_changed(notifier, seen_version, std::move(executor), slot,
                           [h = std::move(handler)](boost::system::error_code ec, std::uint64_t v) mutable {
                             std::move(h)(ec, v);
                           });
      },
      token, seen);
}

}  // namespace kavri::support::async
