/*
 * Fills byte spans from the kernel or from a seeded generator, and holds the process-wide pointer
 * that selects the default source. A ScopedRandom swaps that pointer and later puts the old one
 * back, so nested scopes must end in reverse order of creation.
 */
#include "kavri/support/random.hpp"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kavri::support {
namespace {

const SystemRandom system_random;
std::atomic<const RandomSource*> current_random{&system_random};

}  // namespace

Result<void> SystemRandom::fill(std::span<std::byte> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    // getrandom may return fewer bytes than asked, so the loop goes on after those already
    // written.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> DeterministicRandom::fill(std::span<std::byte> out) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < out.size(); i += 8) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // Low byte first. A 13-byte span takes two steps and drops the last three bytes of the second,
    // so the next fill starts on a new step.
    for (std::size_t k = 0; k < 8 && i + k < out.size(); ++k) out[i + k] = static_cast<std::byte>(z >> (8 * k));
  }
  return {};
}

const RandomSource& default_random() { return *current_random.load(std::memory_order_acquire); }

ScopedRandom::ScopedRandom(const RandomSource& source)
    : previous_(current_random.exchange(&source, std::memory_order_acq_rel)) {}
ScopedRandom::~ScopedRandom() { current_random.store(previous_, std::memory_order_release); }

}  // namespace kavri::support
