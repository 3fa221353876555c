/*
 * Reads the steady clock unless a process-wide atomic pointer names a substitute source, which
 * scoped guards install and restore.
 */
#include "kavri/provider/mapping/monotonic.hpp"

namespace kavri::provider::mapping {
namespace {
std::atomic<const MonotonicSource*> g_source{nullptr};
}

MonotonicInstant monotonic_now() {
  const MonotonicSource* source = g_source.load(std::memory_order_acquire);
  return source ? source->now() : MonotonicClock::now();
}

// Only the address is kept, so `source` must outlive the guard.
ScopedMonotonic::ScopedMonotonic(const MonotonicSource& source)
    : previous_(g_source.exchange(&source, std::memory_order_acq_rel)) {}
ScopedMonotonic::~ScopedMonotonic() { g_source.store(previous_, std::memory_order_release); }

}  // namespace kavri::provider::mapping
