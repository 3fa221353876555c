// The baseline checkpoint of each requested turn, as a promise between the two reactors: the checkpoint
// reactor says when the baseline of a `thread.turn-start-requested` event is done (captured, failed, or
// already there), and the turn start waits for that before the agent gets the prompt, so that the agent's
// first edits never land in the baseline. Requests are named by their event's sequence. Without a
// checkpoint reactor at work nothing is waited for.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>

#include "kavri/support/async/notifier.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::server::checkpoint {

inline constexpr std::chrono::seconds kBaselineWaitLimit{60};

class TurnBaselines {
 public:
  // A checkpoint reactor now handles every request stored after `sequence`.
  void serve_after(std::uint64_t sequence);
  // The baseline of the request stored at `sequence` is done.
  void finish(std::uint64_t sequence);
  // Whether the turn start of the request at `sequence` may go on: no checkpoint reactor, a request from
  // before it started, or a baseline that is done.
  bool done(std::uint64_t sequence) const;
  // Waits until done(`sequence`) or `limit` has passed on `timers`; true when done. The request is
  // forgotten afterwards. Run it on a strand: the wait races a timer.
  boost::asio::awaitable<bool> wait(std::uint64_t sequence, support::process::TimerSource::Clock::duration limit,
                                    const support::process::TimerSource& timers);

 private:
  static constexpr std::size_t kKept = 4096;
  mutable std::mutex mutex_;
  bool served_ = false;
  std::uint64_t served_after_ = 0;
  std::uint64_t forgotten_through_ = 0;  // every request at or below it counts as done
  std::set<std::uint64_t> finished_;
  support::async::AsyncNotifier changed_;
};

}  // namespace kavri::server::checkpoint
