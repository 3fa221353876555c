// Blocking work of the interface framing (git, document builds) on the process-wide blocking pool.
//
// Like server::async::run_blocking, with two differences:
// - the job's lambda and the spawn are named locals: g++ 12 corrupts the awaiting coroutine's frame when
//   that lambda is a temporary inside the co_await expression (seen under valgrind as reads of a freed
//   frame after the second call);
// - a stop of the waiting task is not passed on to the spawned job: passed on, it makes the job's
//   coroutine throw after the job is done, which ends the process. The waiting task instead stops at
//   its next suspension after the job has finished.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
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
  auto token = boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable);
  auto op = boost::asio::co_spawn(server::async::blocking_pool(), std::move(body), std::move(token));
  R result = co_await std::move(op);
  co_return result;
}

}  // namespace kavri::net
