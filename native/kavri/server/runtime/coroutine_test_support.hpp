// Running one coroutine to its end in a test, on a private io_context.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "kavri/support/async/blocking_async.hpp"

namespace kavri::server::testing {

// Runs one coroutine to its end on a private io_context and returns its result.
template <class T>
T run_coroutine(boost::asio::awaitable<T> op) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
  io.run();
  // No pool thread may still be inside its hand-over to `io` when it goes.
  if (!support::async::drain_blocking_pools(std::chrono::seconds(20))) std::abort();
  return done.get();
}

}  // namespace kavri::server::testing
