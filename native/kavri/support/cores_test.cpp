#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "kavri/support/cores.hpp"

namespace kavri::support {
namespace {

// A thread held to one processor (as `taskset -c N` holds a process) sees one, whatever the machine has.
TEST(UsableCores, CountsTheAffinityMaskNotTheMachine) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&mine)));

  unsigned seen = 0;
  std::thread held([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &mine)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (sched_setaffinity(0, sizeof one, &one) == 0) seen = usable_cores();
  });
  held.join();
  EXPECT_EQ(seen, 1u);
}

}  // namespace
}  // namespace kavri::support
