// Running blocking work (child processes, git, large file reads) off the connection executors.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <optional>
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

namespace detail {
template <class R>
struct PoolJobSignature {
  using type = void(std::exception_ptr, R);
};
template <>
struct PoolJobSignature<void> {
  using type = void(std::exception_ptr);
};
}  // namespace detail

// Runs `job` on `pool` and resumes the caller on its own executor with the result (an exception thrown by
// the job is rethrown in the caller). A stop of the caller is not passed on to the job: passed on, it would
// make the job's coroutine throw after the job is done. The job always runs to its end; a stopped caller
// stops at its next suspension after that.
//
// The work that keeps the caller's context running moves into the completion and ends with it, on that
// context: released later from the pool thread, it would keep a finished context's `run()` going, or, once
// that context was destroyed, count against whatever context took its place.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_on_pool(boost::asio::thread_pool& pool, F job) {
  using R = std::invoke_result_t<F>;
  using Signature = typename detail::PoolJobSignature<R>::type;
  auto initiation = [&pool](auto handler, F work) {
    auto home = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                    boost::asio::execution::outstanding_work.untracked);
    auto caller = boost::asio::prefer(home, boost::asio::execution::outstanding_work.tracked);
    boost::asio::post(pool, [handler = std::move(handler), home = std::move(home), caller = std::move(caller),
                             work = std::move(work)]() mutable {
      std::exception_ptr failed;
      std::optional<std::conditional_t<std::is_void_v<R>, int, R>> result;
      try {
        if constexpr (std::is_void_v<R>) {
          work();
          result.emplace(0);
        } else {
          result.emplace(work());
        }
      } catch (...) {
        failed = std::current_exception();
      }
      // `caller` (counted work) moves into the completion and ends with it on the caller's context; `home`
      // counts nothing, so nothing here touches that context once the completion is queued.
      boost::asio::post(home, [handler = std::move(handler), caller = std::move(caller), failed,
                                 result = std::move(result)]() mutable {
        if constexpr (std::is_void_v<R>) {
          std::move(handler)(failed);
        } else if (result) {
          std::move(handler)(failed, std::move(*result));
        } else {
          std::move(handler)(failed, R{});
        }
      });
    });
  };
  // Named locals: g++ 12 destroys a capturing temporary inside a co_await expression twice.
  auto token = boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable);
  auto started = boost::asio::async_initiate<decltype(token), Signature>(std::move(initiation), token, std::move(job));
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
