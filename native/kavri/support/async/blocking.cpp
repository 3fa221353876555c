#include "kavri/support/async/blocking_async.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "kavri/support/cores.hpp"

namespace kavri::support::async {

// The pools live as long as the process and are never destroyed: a job still queued at exit carries the
// coroutine that waits for it, and destroying that coroutine after the server's I/O context is gone (the
// order of static destruction) crashed the stopping server.
namespace {

unsigned blocking_threads() { return std::max(4u, usable_cores()); }

// Every thread of the pool takes one gate job; the jobs wait until all of them run. The pool serves jobs in
// the order they came, so once all threads hold a gate job, everything queued before has ended.
struct PoolGate {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned arrived = 0;
  bool opened = false;
};

bool drain_pool(boost::asio::thread_pool& pool, unsigned threads, std::chrono::steady_clock::time_point deadline) {
  auto gate = std::make_shared<PoolGate>();
  for (unsigned i = 0; i < threads; ++i) {
    boost::asio::post(pool, [gate, threads] {
      std::unique_lock lock(gate->mutex);
      if (++gate->arrived == threads) gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->opened; });
    });
  }
  std::unique_lock lock(gate->mutex);
  const bool drained = gate->changed.wait_until(lock, deadline, [&] { return gate->arrived == threads; });
  // Opened either way: gate jobs still queued behind a job that did not end pass straight through later.
  gate->opened = true;
  gate->changed.notify_all();
  return drained;
}

}  // namespace

boost::asio::thread_pool& blocking_pool() {
  static auto* pool = new boost::asio::thread_pool(blocking_threads());
  return *pool;
}

boost::asio::thread_pool& child_process_pool() {
  static auto* pool = new boost::asio::thread_pool(kChildProcessThreads);
  return *pool;
}

bool drain_blocking_pools(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Blocking jobs may wait on child-process jobs, so those are drained second.
  const bool blocking = drain_pool(blocking_pool(), blocking_threads(), deadline);
  const bool children = drain_pool(child_process_pool(), kChildProcessThreads, deadline);
  return blocking && children;
}

}  // namespace kavri::support::async
