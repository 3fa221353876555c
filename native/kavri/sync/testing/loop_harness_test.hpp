// The cloud sync loop on a real store and runtime, against the loopback account service stand-in, with time
// that moves only when a check moves it. Every sleep the loop asks for is recorded, so the checks read the
// exact waits and wake the loop by advancing the clock on its own I/O thread.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/timers.hpp"
#include "kavri/sync/loop.hpp"
#include "kavri/sync/testing/account_service_stand_in.hpp"

namespace kavri::sync::testing {

using Duration = support::process::TimerSource::Clock::duration;

class RecordingTimers final : public support::process::TimerSource {
 public:
  Instant now() const override { return inner_.now(); }
  support::async::Awaitable<void> sleep_until(Instant deadline) const override {
    {
      // sleep_until runs on the loop's thread while a test thread may be reading asked_. The wait
      // is stored relative to the manual clock: a deadline of 15 s asked for at 10 s is recorded
      // as 5 s.
      std::lock_guard lock(mutex_);
      asked_.push_back(deadline - inner_.now());
    }
    changed_.notify_all();
    // The test can be woken before this sleep is registered. An advance posted to the I/O thread
    // still comes after it, since that one thread must first leave the current handler.
    return inner_.sleep_until(deadline);
  }
  // Call on the loop's I/O thread.
  void advance(Duration d) { inner_.advance(d); }
  // `count` is the total since construction, not the number of further sleeps. Before checking a
  // third wait, pass 3.
  bool wait_for_sleeps(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return asked_.size() >= count; });
  }
  std::vector<Duration> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  support::process::ManualTimers inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<Duration> asked_;
};

// Waits (bounded) until `done` holds.
inline bool eventually(const std::function<bool()>& done) {
  // 3000 tries 10 ms apart allow about 30 s of real time, independent of the manual clock. The
  // call after the loop gives `done` one last chance after the final sleep.
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class LoopHarness {
 public:
  explicit LoopHarness(std::filesystem::path state_dir) : state_dir_(std::move(state_dir)) {
    auto opened = server::open_server_runtime(state_dir_);
    // Throwing here comes before the thread starts, so no joinable std::thread is left to be
    // destroyed, which would end the program.
    if (!opened) throw std::runtime_error(opened.error().to_string());
    runtime = std::move(*opened);
    thread_ = std::thread([this] { io_.run(); });
  }
  // The order matters. The task needs the I/O thread still running to finish its stop, and the
  // blocking pools are drained while that thread can still take their completions. Only then is
  // the context stopped and the thread joined, before the members it uses are destroyed.
  ~LoopHarness() {
    if (task) {
      task.stop();
      eventually([&] { return task.finished(); });
    }
    support::async::drain_blocking_pools(std::chrono::seconds(30));
    work_.reset();
    io_.stop();
    thread_.join();
  }

  SyncClient client() const {
    return new_sync_client(AccountSession{1, service.base_url() + "/", "tok-1", "dev-1"}, "env-1");
  }
  void start() {
    CloudSyncOptions options;
    // The options keep a pointer to the harness's own timers, so the task must be finished before
    // the harness goes.
    options.timers = &timers;
    task = support::async::TaskHandle::spawn(
        io_.get_executor(), [client = client(), runtime = runtime, options] { return run_cloud_sync(client, runtime, options); });
  }
  // Moves the loop's clock on, on its own thread.
  void advance(Duration d) {
    // Returns before the clock has moved. A test has to wait for an effect, such as a further
    // recorded sleep or a request, before it checks anything.
    boost::asio::post(io_, [this, d] { timers.advance(d); });
  }

  // store_projects(2, 5) creates p-5 and p-6. A later call needs a `first` past the numbers
  // already used to get new command and project ids.
  void store_projects(int count, int first = 1) {
    for (int i = first; i < first + count; ++i) {
      auto command = server::testing::project_create("c-" + std::to_string(i), "p-" + std::to_string(i));
      std::get<contracts::ProjectCreateCommand>(command).workspace_root = "/work/p-" + std::to_string(i);
      auto stored = server::dispatch_command(runtime, command, contracts::OrchestrationActorKind::Client);
      ASSERT_TRUE(stored) << i;
    }
  }
  std::size_t unsynced() {
    return runtime.engine->with([](server::CommandEngine& engine) {
      // Goes through the runtime's own engine rather than a second store connection. A failed read
      // gives 999999, above the 100000 limit, so it can't pass for a real count.
      auto read = store::read_unsynced_events(engine.store, 100000);
      return read ? read->size() : std::size_t{999999};
    });
  }
  // The loop's log lines ("LEVEL kavri_server: message k=v").
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (auto& line : capture_.lines())
      if (line.find(" kavri_server: ") != std::string::npos) out.push_back(line);
    return out;
  }
  // One entry per request in arrival order: pushes of 100 and then 20 events give {100, 20}. A
  // body without events counts as 0.
  std::vector<std::size_t> batch_sizes() const {
    std::vector<std::size_t> out;
    for (const auto& request : service.requests()) out.push_back(request.sequences().size());
    return out;
  }

  RecordingTimers timers;
  // Built after `timers`, whose address it keeps, so request arrival times are on the manual
  // clock.
  AccountServiceStandIn service{&timers};
  server::ServerRuntime runtime;
  support::async::TaskHandle task;

 private:
  std::filesystem::path state_dir_;
  support::log::Capture capture_{*support::log::Filter::parse("kavri_server=debug,warn")};
  boost::asio::io_context io_{1};
  // Keeps io_.run() from returning while the loop has nothing queued, such as before start() is
  // called.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ =
      boost::asio::make_work_guard(io_);
  std::thread thread_;
};

}  // namespace kavri::sync::testing
