// A blocking job of the git driver whose child runs stop with its caller: run on the child-process pool
// inside a ChildRunScope, and a stop of the awaiting coroutine (its connection closed, the client
// interrupted the call) requests the scope's stop, which kills the git running now and refuses the next.
// The caller still waits for the job's end, so nothing of it outlives the call.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>
#include <type_traits>
#include <utility>

#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/workspace/child_run.hpp"

namespace kavri::server::workspace {

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_stoppable_child_job(F job) {
  using R = std::invoke_result_t<F>;
  auto stop = std::make_shared<ChildRunStop>();
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) stop->request();
  auto slot = state.slot();
  // The pool job is awaited without this coroutine's slot, so the handler stays in place until the end.
  if (slot.is_connected()) {
    slot.assign([stop](boost::asio::cancellation_type type) {
      if (type != boost::asio::cancellation_type::none) stop->request();
    });
  }
  struct ClearSlot {
    boost::asio::cancellation_slot slot;
    ~ClearSlot() {
      if (slot.is_connected()) slot.clear();
    }
  } clear{slot};
  auto scoped = [job = std::move(job), stop]() mutable -> R {
    ChildRunScope scope(stop);
    return job();
  };
  auto running = support::async::run_child_process(std::move(scoped));
  co_return co_await std::move(running);
}

}  // namespace kavri::server::workspace
