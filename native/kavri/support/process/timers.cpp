/*
 * Supplies time and sleeping to coroutines from two sources: Asio's steady timers, and a clock
 * moved by hand. The manual clock, its lock and the list of suspended sleepers sit in one shared
 * state. A sleep that is not yet due registers there and suspends; advance moves the clock and
 * cancels the registered timers, and each resumed coroutine checks its own deadline again.
 */
#include "kavri/support/process/timers.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <list>
#include <mutex>

namespace kavri::support::process {

boost::asio::awaitable<void> TimerSource::sleep_for(Clock::duration d) const { return sleep_until(now() + d); }

namespace asio = boost::asio;

namespace {

class SteadyTimers final : public TimerSource {
 public:
  Instant now() const override { return Clock::now(); }
  asio::awaitable<void> sleep_until(Instant deadline) const override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

}  // namespace

// Never destroyed: work left on the blocking pool at exit still reads the time during static destruction.
const TimerSource& steady_timers() {
  static const auto* timers = new SteadyTimers;
  return *timers;
}

struct ManualTimers::State {
  struct Sleeper {
    asio::steady_timer* timer;
    bool woken = false;
  };
  mutable std::mutex mutex;
  Instant now = Instant{} + std::chrono::hours(1);
  std::list<Sleeper> sleepers;
};

ManualTimers::ManualTimers() : state_(std::make_shared<State>()) {}
ManualTimers::~ManualTimers() = default;

TimerSource::Instant ManualTimers::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

// A woken sleeper still counts until its coroutine resumes and erases its entry.
std::size_t ManualTimers::sleepers() const {
  std::lock_guard lock(state_->mutex);
  return state_->sleepers.size();
}

asio::awaitable<void> ManualTimers::sleep_until(Instant deadline) const {
  // The coroutine's own reference keeps the mutex and list valid if the ManualTimers is destroyed
  // during the sleep.
  std::shared_ptr<State> state = state_;
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    // The maximum expiry is never reached, so only a cancel ends the wait: from advance, or from
    // the task being stopped.
    asio::steady_timer timer(executor, Clock::time_point::max());
    std::list<State::Sleeper>::iterator me;
    {
      std::lock_guard lock(state->mutex);
      if (state->now >= deadline) co_return;
      state->sleepers.push_back({&timer});
      me = std::prev(state->sleepers.end());
    }
    // woken or cancelled alike: which one is read from the sleeper below
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    bool woken = false;
    {
      std::lock_guard lock(state->mutex);
      woken = me->woken;
      state->sleepers.erase(me);
    }
    // An unset flag means the cancel did not come from advance. Otherwise the loop checks again:
    // in a 10 s sleep, advancing 4 s suspends it anew and 6 s more lets it return.
    if (!woken) throw boost::system::system_error(asio::error::operation_aborted);
  }
}

void ManualTimers::advance(Clock::duration d) {
  std::lock_guard lock(state_->mutex);
  state_->now += d;
  for (auto& sleeper : state_->sleepers) {
    if (!sleeper.woken) {
      sleeper.woken = true;
      sleeper.timer->cancel();
    }
  }
}

}  // namespace kavri::support::process
