/*
 * Counts the processors in the calling thread's affinity mask and sizes the connection pool from
 * that count.
 */
#include "kavri/support/cores.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace kavri::support {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// 1 core gives 2 threads, 3 give 3, 16 give 4.
unsigned connection_threads() { return std::clamp(usable_cores(), 2u, kMaxConnectionThreads); }

}  // namespace kavri::support
