// One version-control status watcher per directory, shared by every status stream open on it: however
// many clients follow a directory, git runs there once per interval, on the child-process pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/notifier.hpp"
#include "kavri/support/async/task.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net {

// The readings of one directory. `generation` counts finished readings (0 before the first); `status` is
// the last one, empty when it failed.
class VcsStatusWatch {
 public:
  struct Reading {
    std::uint64_t generation = 0;
    std::optional<support::Json> status;
  };
  Reading latest() const;
  // Raised after every reading.
  const support::async::AsyncNotifier& changed() const { return changed_; }
  // Asks for a reading now rather than at the end of the interval; one under way is followed by another,
  // since it may have looked before the change that prompted the request.
  void request_reading() const { wake_.notify(); }
  const support::async::AsyncNotifier& wake() const { return wake_; }

 private:
  friend class VcsStatusWatchers;
  void publish(std::optional<support::Json> status);

  mutable std::mutex mutex_;  // "vcs watch"
  Reading latest_;
  support::async::AsyncNotifier changed_;
  support::async::AsyncNotifier wake_;
};

class VcsStatusWatchers;

// A stream's hold on a watcher; the watcher stops when its last subscription is released.
class VcsSubscription {
 public:
  VcsSubscription(std::shared_ptr<VcsStatusWatchers> owner, std::string dir, std::string key,
                  std::shared_ptr<VcsStatusWatch> watch)
      : owner_(std::move(owner)), dir_(std::move(dir)), key_(std::move(key)), watch_(std::move(watch)) {}
  ~VcsSubscription();
  VcsSubscription(const VcsSubscription&) = delete;
  VcsSubscription& operator=(const VcsSubscription&) = delete;
  const VcsStatusWatch& watch() const { return *watch_; }

 private:
  std::shared_ptr<VcsStatusWatchers> owner_;
  std::string dir_;
  std::string key_;
  std::shared_ptr<VcsStatusWatch> watch_;
};

class VcsStatusWatchers : public std::enable_shared_from_this<VcsStatusWatchers> {
 public:
  // `read` is blocking and runs on the child-process pool; readings are `interval` apart, measured from
  // the end of the previous one.
  using Read = std::function<support::Result<support::Json>(const std::string& dir)>;
  // The directory whose watcher serves `dir`: every folder of one repository reads the same status, so they
  // share the repository's watcher. Blocking (it may run git): callers run it on the child-process pool.
  using Locate = std::function<std::string(const std::string& dir)>;
  static std::shared_ptr<VcsStatusWatchers> create(Read read, Locate locate, std::chrono::milliseconds interval);

  // The watcher key of `dir` (see Locate). Blocking.
  std::string locate(const std::string& dir) const { return locate_(dir); }
  // The key of `dir` while a subscription for it is open: no need to locate it again.
  std::optional<std::string> known_key(const std::string& dir) const;

  // Joins the watcher of `key` (from `locate` for `dir`), starting it on a strand of `executor` when it is
  // the first subscription.
  std::unique_ptr<VcsSubscription> subscribe(const std::string& dir, const std::string& key,
                                             const boost::asio::any_io_executor& executor);

  // Asks the watcher that serves `dir` (while a stream follows it) for a reading now: a client that asked for
  // a fresh status sees the change on its stream at once, not at the next interval. False when none serves it.
  bool request_reading(const std::string& dir) const;

  // Watchers running now, and watchers started since creation (for tests and benchmarks).
  std::size_t running() const;
  std::uint64_t started() const;

 private:
  friend class VcsSubscription;
  VcsStatusWatchers(Read read, Locate locate, std::chrono::milliseconds interval)
      : read_(std::move(read)), locate_(std::move(locate)), interval_(interval) {}
  void release(const std::string& dir, const std::string& key);

  struct Entry {
    std::shared_ptr<VcsStatusWatch> watch;
    std::size_t subscribers = 0;
    support::async::TaskHandle task;
  };
  Read read_;
  Locate locate_;
  std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;  // "vcs watchers"
  std::map<std::string, Entry> entries_;                                 // by key
  std::map<std::string, std::pair<std::string, std::size_t>> known_;    // dir -> (key, subscriptions)
  std::uint64_t started_ = 0;
};

}  // namespace kavri::net
