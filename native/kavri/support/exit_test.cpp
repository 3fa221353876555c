// Jobs left on the blocking pool keep running while the process exits: the clocks and the log they use
// must still work while static objects are destroyed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kavri/support/clock.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::support {
namespace {

void use_time_and_log(std::string_view message) {
  (void)process::steady_timers().now();
  (void)default_clock().now_unix_nanos();
  log::info("kavri::exit_test", message);
}

// Made before the clocks' and the log's own objects, so destroyed after them, as late as a pool job runs.
struct UsesThemLast {
  ~UsesThemLast() { use_time_and_log("still logging at exit"); }
};

TEST(ExitTest, ClocksAndLogOutliveStaticDestruction) {
  // A fresh process for the check, so that its statics are made in the order below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static UsesThemLast last;
        use_time_and_log("logging before exit");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "still logging at exit");
}

}  // namespace
}  // namespace kavri::support
