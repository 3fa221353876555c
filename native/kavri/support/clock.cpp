#include "kavri/support/clock.hpp"

#include <time.h>

namespace kavri::support {
namespace {

const SystemClock system_clock;
std::atomic<const Clock*> current_clock{&system_clock};

}  // namespace

std::int64_t SystemClock::now_unix_nanos() const {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

const Clock& default_clock() { return *current_clock.load(std::memory_order_acquire); }

ScopedClock::ScopedClock(const Clock& clock) : previous_(current_clock.exchange(&clock, std::memory_order_acq_rel)) {}
ScopedClock::~ScopedClock() { current_clock.store(previous_, std::memory_order_release); }

}  // namespace kavri::support
