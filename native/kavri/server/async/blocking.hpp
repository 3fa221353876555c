// Running blocking work (child processes, git, large file reads) off the connection executors.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

namespace kavri::server::async {

// The process-wide pool for blocking jobs.
boost::asio::thread_pool& blocking_pool();

// Runs `job` on the blocking pool and resumes the caller on its own executor with the result (an exception
// thrown by the job is rethrown in the caller). A stop of the caller is not passed on to the job: passed on,
// it would make the job's coroutine throw after the job is done. The job always runs to its end; a stopped
// caller stops at its next suspension after that.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(F job) {
  using R = std::invoke_result_t<F>;
  // Named locals: g++ 12 destroys a capturing temporary inside a co_await expression twice.
  auto wrapper = [job = std::move(job)]() mutable -> boost::asio::awaitable<R> { co_return job(); };
  auto token = boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable);
  auto started = boost::asio::co_spawn(blocking_pool(), std::move(wrapper), std::move(token));
  if constexpr (std::is_void_v<R>) {
    co_await std::move(started);
  } else {
    R result = co_await std::move(started);
    co_return result;
  }
}

}  // namespace kavri::server::async
