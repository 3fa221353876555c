#include "kavri/support/clock.hpp"

#include <time.h>

namespace kavri::support {
namespace {

// Never destroyed: work left on the blocking pool at exit still reads the time during static destruction.
const Clock& system_clock() {
  static const auto* clock = new SystemClock;
  return *clock;
}
// Null: the system clock.
std::atomic<const Clock*> current_clock{nullptr};

}  // namespace

std::int64_t SystemClock::now_unix_nanos() const {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

const Clock& default_clock() {
  const Clock* clock = current_clock.load(std::memory_order_acquire);
  return clock ? *clock : system_clock();
}

ScopedClock::ScopedClock(const Clock& clock) : previous_(current_clock.exchange(&clock, std::memory_order_acq_rel)) {}
ScopedClock::~ScopedClock() { current_clock.store(previous_, std::memory_order_release); }

}  // namespace kavri::support
