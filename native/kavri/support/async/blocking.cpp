#include "kavri/support/async/blocking_async.hpp"

#include <algorithm>
#include <thread>

namespace kavri::support::async {

// The pools live as long as the process and are never destroyed: a job still queued at exit carries the
// coroutine that waits for it, and destroying that coroutine after the server's I/O context is gone (the
// order of static destruction) crashed the stopping server.
boost::asio::thread_pool& blocking_pool() {
  static auto* pool = new boost::asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

boost::asio::thread_pool& child_process_pool() {
  static auto* pool = new boost::asio::thread_pool(kChildProcessThreads);
  return *pool;
}

}  // namespace kavri::support::async
