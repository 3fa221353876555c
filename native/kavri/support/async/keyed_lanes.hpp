// Work handed in with a key and a sequence number: the jobs of one key run one after another in the order
// they came, the jobs of different keys at the same time. The reactors use one lane per thread, so that a
// thread's events keep their order while no thread waits on another's slow agent or git work.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kavri/support/async/notifier.hpp"

namespace kavri::support::async {

class KeyedLanes : public std::enable_shared_from_this<KeyedLanes> {
 public:
  using Job = std::function<boost::asio::awaitable<void>()>;

  // Lanes run on `executor`; the reactors give their strand. `finished` (optional) is called after each job,
  // with the new finished_through().
  static std::shared_ptr<KeyedLanes> create(boost::asio::any_io_executor executor,
                                            std::function<void(std::uint64_t)> finished = {});

  // Queues `job` behind the earlier jobs of `key`, starting the key's lane when it is idle. `sequence` grows
  // with every call (and may skip numbers: work that needs no job is just not handed in).
  void post(std::string key, std::uint64_t sequence, Job job);
  // Queues `job` behind the earlier jobs of `key` without a sequence: work of the lane's own (such as ending
  // the key's session) that must not run beside its events, and that the finished mark does not wait for.
  void post_unsequenced(std::string key, Job job);
  // Notes a sequence that needs no job, so that the finished mark can pass it.
  void skip(std::uint64_t sequence);
  // Whether `key` has a job queued or running.
  bool busy(std::string_view key) const;
  // Every sequence at or below it has been handled.
  std::uint64_t finished_through() const;
  // Raised whenever a job ends.
  const AsyncNotifier& changed() const { return changed_; }
  // Waits until no lane has work left.
  boost::asio::awaitable<void> drain();

  KeyedLanes(boost::asio::any_io_executor executor, std::function<void(std::uint64_t)> finished)
      : executor_(std::move(executor)), finished_(std::move(finished)) {}

 private:
  struct Queued {
    std::optional<std::uint64_t> sequence;
    Job job;
  };
  // A lane's run, from its spawn to its end. One that ends before its queue does (its I/O context shut down
  // with the lane's coroutine in it, started or not) drops the jobs still queued: they often hold what holds
  // these lanes (a reactor's job holds the reactor), and would keep each other alive for good.
  class LaneRun {
   public:
    LaneRun(std::shared_ptr<KeyedLanes> lanes, std::string key) : lanes_(std::move(lanes)), key_(std::move(key)) {}
    LaneRun(LaneRun&&) noexcept = default;
    LaneRun& operator=(LaneRun&&) = delete;
    ~LaneRun();
    KeyedLanes& lanes() const { return *lanes_; }
    const std::string& key() const { return key_; }
    void finished() { done_ = true; }

   private:
    std::shared_ptr<KeyedLanes> lanes_;
    std::string key_;
    bool done_ = false;
  };
  void enqueue(std::string key, Queued queued);
  // `run` keeps these lanes alive while the lane runs.
  boost::asio::awaitable<void> run_lane(LaneRun run);

  boost::asio::any_io_executor executor_;
  std::function<void(std::uint64_t)> finished_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Queued>, std::less<>> lanes_;  // a key is here while its lane runs
  std::set<std::uint64_t> unfinished_;
  std::uint64_t last_seen_ = 0;
  AsyncNotifier changed_;
};

}  // namespace kavri::support::async
