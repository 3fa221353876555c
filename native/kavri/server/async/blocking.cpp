/*
 * Builds two separate shared thread pools, each on its first call and kept until the process
 * exits.
 */
#include "kavri/server/async/blocking.hpp"

#include <algorithm>
#include <thread>

namespace kavri::server::async {

boost::asio::thread_pool& blocking_pool() {
  // hardware_concurrency may return 0, and the floor of four still gives threads.
  static boost::asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

boost::asio::thread_pool& child_process_pool() {
  static boost::asio::thread_pool pool(kChildProcessThreads);
  return pool;
}

}  // namespace kavri::server::async
