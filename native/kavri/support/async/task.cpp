/*
 * Stops a task through its cancellation signal and tells whether it has ended.
 */
#include "kavri/support/async/task.hpp"

#include <boost/asio/dispatch.hpp>

#include "kavri/support/async/task_async.hpp"

namespace kavri::support::async {

void TaskHandle::stop() const {
  if (!state_) return;
  // The captured copy keeps the signal alive should the handle go first.
  boost::asio::dispatch(state_->executor, [state = state_] {
    if (!state->finished.load()) state->signal.emit(boost::asio::cancellation_type::terminal);
  });
}

bool TaskHandle::finished() const { return !state_ || state_->finished.load(); }

}  // namespace kavri::support::async
