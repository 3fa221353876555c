/*
 * Runs queued coroutine jobs with one coroutine per key. enqueue() adds a job under the mutex and
 * spawns run_lane() when the key has no map entry yet; run_lane() takes jobs from the front and
 * removes the entry once the queue is empty. The set of unfinished sequences gives the finished
 * mark, and the notifier wakes drain().
 */
#include "kavri/support/async/keyed_lanes.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <algorithm>
#include <exception>
#include <utility>

#include "kavri/support/async/wait_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::support::async {

std::shared_ptr<KeyedLanes> KeyedLanes::create(boost::asio::any_io_executor executor,
                                               std::function<void(std::uint64_t)> finished) {
  return std::make_shared<KeyedLanes>(std::move(executor), std::move(finished));
}

void KeyedLanes::post(std::string key, std::uint64_t sequence, Job job) {
  enqueue(std::move(key), Queued{sequence, std::move(job)});
}

void KeyedLanes::post_unsequenced(std::string key, Job job) { enqueue(std::move(key), Queued{std::nullopt, std::move(job)}); }

void KeyedLanes::enqueue(std::string key, Queued queued) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (queued.sequence) {
      last_seen_ = std::max(last_seen_, *queued.sequence);
      unfinished_.insert(*queued.sequence);
    }
    auto [lane, fresh] = lanes_.try_emplace(key);
    lane->second.push_back(std::move(queued));
    // An existing entry means a running lane that will take this job: run_lane() erases an empty
    // lane under this same mutex.
    start = fresh;
  }
  if (start)
    boost::asio::co_spawn(executor_, [run = LaneRun(shared_from_this(), std::move(key))]() mutable {
      // The reference outlives the move below, since the moved run still owns the lanes.
      KeyedLanes& lanes = run.lanes();
      return lanes.run_lane(std::move(run));
    }, boost::asio::detached);
}

KeyedLanes::LaneRun::~LaneRun() {
  // A moved-from run has null lanes_, so only the last holder cleans up.
  if (!lanes_ || done_) return;
  std::deque<Queued> dropped;
  {
    std::lock_guard lock(lanes_->mutex_);
    auto lane = lanes_->lanes_.find(key_);
    if (lane == lanes_->lanes_.end()) return;
    dropped = std::move(lane->second);
    lanes_->lanes_.erase(lane);
  }
  // outside the lock: a job that goes may end what waits on these lanes
  dropped.clear();
  lanes_->changed_.notify();
}

void KeyedLanes::skip(std::uint64_t sequence) {
  std::uint64_t through = 0;
  {
    std::lock_guard lock(mutex_);
    last_seen_ = std::max(last_seen_, sequence);
    // With 1 and 2 unfinished and 4 the last seen, the mark is 0; with none unfinished it is 4.
    through = unfinished_.empty() ? last_seen_ : *unfinished_.begin() - 1;
  }
  if (finished_) finished_(through);
}

bool KeyedLanes::busy(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return lanes_.find(key) != lanes_.end();
}

std::uint64_t KeyedLanes::finished_through() const {
  std::lock_guard lock(mutex_);
  return unfinished_.empty() ? last_seen_ : *unfinished_.begin() - 1;
}

boost::asio::awaitable<void> KeyedLanes::run_lane(LaneRun run) {
  const std::string& key = run.key();
  for (;;) {
    Queued next;
    {
      std::lock_guard lock(mutex_);
      auto lane = lanes_.find(key);
      if (lane->second.empty()) {
        lanes_.erase(lane);
        // Set before the lock is released: a new post may restart this key at once, and the
        // destructor would otherwise drop that new lane's jobs.
        run.finished();
        break;
      }
      next = std::move(lane->second.front());
      lane->second.pop_front();
    }
    try {
      // `next` keeps the closure alive while its coroutine runs, as a lambda coroutine reads its
      // captures from there.
      auto running = next.job();
      co_await std::move(running);
    } catch (const std::exception& e) {
      // A job that throws ends alone; its lane goes on with the next.
      support::log::warn("kavri_support::lanes", "a queued job failed", {{"key", key}, {"error", e.what()}});
    }
    std::uint64_t through = 0;
    {
      std::lock_guard lock(mutex_);
      if (next.sequence) unfinished_.erase(*next.sequence);
      through = unfinished_.empty() ? last_seen_ : *unfinished_.begin() - 1;
    }
    if (finished_) finished_(through);
    changed_.notify();
  }
  // The notify after the last job came while the lane was still in the map; this one lets drain()
  // see it gone.
  changed_.notify();
}

boost::asio::awaitable<void> KeyedLanes::drain() {
  for (;;) {
    // Read before the check, so a lane that ends between check and wait changes the version and
    // the wait returns at once.
    const std::uint64_t version = changed_.version();
    {
      std::lock_guard lock(mutex_);
      if (lanes_.empty()) co_return;
    }
    co_await async_wait_changed(changed_, version);
  }
}

}  // namespace kavri::support::async
