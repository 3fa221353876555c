/*
 * Runs one polling coroutine per key and shares its readings among the subscriptions to that key.
 * `entries_` counts subscriptions by key and decides when polling starts and stops, while `known_`
 * remembers which key a directory resolved to; one mutex guards both. The coroutine reads,
 * publishes into the shared watch, which notifies its followers, and then waits for the interval
 * or a wake request. Destroying a subscription releases its share, and the last one stops the
 * task.
 */
#include "kavri/net/ws/vcs_watch.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <utility>

#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/async/wait_async.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::net {

namespace asio = boost::asio;
using support::Json;

// Copies under the lock, so the generation and the status belong to the same reading.
VcsStatusWatch::Reading VcsStatusWatch::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

void VcsStatusWatch::publish(std::optional<Json> status) {
  {
    std::lock_guard lock(mutex_);
    ++latest_.generation;
    latest_.status = std::move(status);
  }
  // Raised once the lock is released, so a woken follower that calls latest() does not meet a
  // mutex still held here.
  changed_.notify();
}

VcsSubscription::~VcsSubscription() { owner_->release(dir_, key_); }

std::shared_ptr<VcsStatusWatchers> VcsStatusWatchers::create(Read read, Locate locate,
                                                             std::chrono::milliseconds interval) {
  // The constructor is private, which rules out make_shared. A shared_ptr must own the object,
  // since subscribe() calls shared_from_this().
  return std::shared_ptr<VcsStatusWatchers>(new VcsStatusWatchers(std::move(read), std::move(locate), interval));
}

namespace {

asio::awaitable<void> poll(std::shared_ptr<VcsStatusWatch> watch, VcsStatusWatchers::Read read, std::string dir,
                           std::chrono::milliseconds interval,
                           std::function<void(VcsStatusWatch&, std::optional<Json>)> publish) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  for (;;) {
    // A request that arrives while git runs is seen after it: the next reading then starts at once.
    const std::uint64_t asked = watch->wake().version();
    // Stays empty when the reading fails or throws; that is published too, so the generation still
    // advances.
    std::optional<Json> status;
    try {
      auto job = [read, dir] { return read(dir); };
      auto reading = support::async::run_child_process(std::move(job));
      support::Result<Json> result = co_await std::move(reading);
      if (result) status = std::move(*result);
    } catch (const boost::system::system_error& e) {
      // Cancellation must leave the loop, or the task could not be stopped; other errors count as
      // a failed reading.
      if (e.code() == asio::error::operation_aborted) throw;
    } catch (const std::exception&) {
    }
    publish(*watch, std::move(status));
    // Set after the reading, so readings never overlap: with an interval of 5 s and a reading that
    // takes 2 s, they start 7 s apart.
    timer.expires_after(interval);
    using namespace asio::experimental::awaitable_operators;
    co_await (timer.async_wait(asio::use_awaitable) || support::async::async_wait_changed(watch->wake(), asked));
  }
}

}  // namespace

std::optional<std::string> VcsStatusWatchers::known_key(const std::string& dir) const {
  std::lock_guard lock(mutex_);
  auto it = known_.find(dir);
  if (it == known_.end()) return std::nullopt;
  return it->second.first;
}

std::unique_ptr<VcsSubscription> VcsStatusWatchers::subscribe(const std::string& dir, const std::string& key,
                                                              const asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  auto [known, added] = known_.try_emplace(dir, key, 0);
  // A directory already recorded under another key is not counted here; release() makes the same
  // comparison before it counts down.
  if (added || known->second.first == key) ++known->second.second;
  Entry& entry = entries_[key];
  if (++entry.subscribers == 1) {
    entry.watch = std::make_shared<VcsStatusWatch>();
    ++started_;
    // publish() is private to the watch and its friend class, so the free function poll() gets it
    // through this lambda.
    auto publish = [](VcsStatusWatch& watch, std::optional<Json> status) { watch.publish(std::move(status)); };
    // The task holds the watch but not the registry: the registry owns the task, and a reference
    // back would keep both alive.
    entry.task = support::async::TaskHandle::spawn(
        asio::make_strand(executor),
        [watch = entry.watch, read = read_, key, interval = interval_, publish]() -> asio::awaitable<void> {
          co_await poll(watch, read, key, interval, publish);
        });
  }
  return std::make_unique<VcsSubscription>(shared_from_this(), dir, key, entry.watch);
}

void VcsStatusWatchers::release(const std::string& dir, const std::string& key) {
  std::lock_guard lock(mutex_);
  if (auto known = known_.find(dir); known != known_.end() && known->second.first == key) {
    if (--known->second.second == 0) known_.erase(known);
  }
  auto it = entries_.find(key);
  // The count goes down only when the entry exists; reaching 0 falls through to the stop.
  if (it == entries_.end() || --it->second.subscribers > 0) return;
  it->second.task.stop();
  entries_.erase(it);
}

bool VcsStatusWatchers::request_reading(const std::string& dir) const {
  std::lock_guard lock(mutex_);
  auto known = known_.find(dir);
  if (known == known_.end()) return false;
  auto it = entries_.find(known->second.first);
  if (it == entries_.end()) return false;
  // Only raises the wake signal. True means the request was passed on, not that a new reading is
  // ready.
  it->second.watch->request_reading();
  return true;
}

std::size_t VcsStatusWatchers::running() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// Never goes down, unlike running(): two subscriptions to one key give 1 for both, and releasing
// them and subscribing again gives 2 started, 1 running.
std::uint64_t VcsStatusWatchers::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

}  // namespace kavri::net
