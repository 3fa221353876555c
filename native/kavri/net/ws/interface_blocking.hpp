// Blocking work of the interface framing (git, document builds) on the process-wide blocking pool.
//
// Same contract as server::async::run_blocking, but with the job's lambda and the spawn bound to named
// locals: g++ 12 corrupts the awaiting coroutine's frame when that lambda is a temporary inside the
// co_await expression (seen under valgrind as reads of a freed frame after the second call).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

#include "kavri/server/async/blocking.hpp"

namespace kavri::net {

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking_job(F job) {
  using R = std::invoke_result_t<F>;
  auto body = [job = std::move(job)]() mutable -> boost::asio::awaitable<R> { co_return job(); };
  auto op = boost::asio::co_spawn(server::async::blocking_pool(), std::move(body), boost::asio::use_awaitable);
  R result = co_await std::move(op);
  co_return result;
}

}  // namespace kavri::net
