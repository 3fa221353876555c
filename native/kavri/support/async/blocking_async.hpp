// Running blocking work (child processes, git, large file reads) off the connection executors.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <type_traits>
#include <utility>

namespace kavri::support::async {

// The process-wide pool for blocking jobs.
boost::asio::thread_pool& blocking_pool();
// A separate, smaller pool for child programs (git and the like): however many of them clients cause,
// they queue here and never take the threads that answer HTTP requests and socket calls.
boost::asio::thread_pool& child_process_pool();
inline constexpr unsigned kChildProcessThreads = 4;

// Waits until every job handed to the two pools before the call has ended, at most `limit`; false when the
// limit passed first. A finished job resumes its caller on the caller's executor, so an owner that stops its
// I/O context calls this before destroying it (and before the process exits), or the job's completion would
// land in a destroyed context.
bool drain_blocking_pools(std::chrono::milliseconds limit);

// Runs `job` on `pool` and resumes the caller on its own executor with the result (an exception thrown by
// the job is rethrown in the caller). A stop of the caller is not passed on to the job: passed on, it would
// make the job's coroutine throw after the job is done. The job always runs to its end; a stopped caller
// stops at its next suspension after that.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_on_pool(boost::asio::thread_pool& pool, F job) {
  using R = std::invoke_result_t<F>;
  // Named locals: g++ 12 destroys a capturing temporary inside a co_await expression twice.
  auto wrapper = [job = std::move(job)]() mutable -> boost::asio::awaitable<R> { co_return job(); };
  auto token = boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable);
  auto started = boost::asio::co_spawn(pool, std::move(wrapper), std::move(token));
  if constexpr (std::is_void_v<R>) {
    co_await std::move(started);
  } else {
    R result = co_await std::move(started);
    co_return result;
  }
}

// Runs `job` on the blocking pool (see run_on_pool).
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(F job) {
  return run_on_pool(blocking_pool(), std::move(job));
}

// Runs `job`, which runs a child program to its end, on the child-process pool (see run_on_pool).
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_child_process(F job) {
  return run_on_pool(child_process_pool(), std::move(job));
}

}  // namespace kavri::support::async
