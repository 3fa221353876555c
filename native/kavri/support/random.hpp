// Random bytes as an injectable source, so that code drawing random values can be tested deterministically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "kavri/support/error.hpp"

namespace kavri::support {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` completely or fails with the system's error text.
  virtual Result<void> fill(std::span<std::byte> out) const = 0;
};

// The kernel's generator (getrandom); blocks only until it is seeded at boot.
class SystemRandom final : public RandomSource {
 public:
  Result<void> fill(std::span<std::byte> out) const override;
};

// A reproducible byte stream from a seed (splitmix64); NOT for anything secret. Safe to share between threads.
class DeterministicRandom final : public RandomSource {
 public:
  explicit DeterministicRandom(std::uint64_t seed = 0) : state_(seed) {}
  Result<void> fill(std::span<std::byte> out) const override;

 private:
  mutable std::mutex mutex_;
  mutable std::uint64_t state_;
};

// The process-wide source: the system generator unless a ScopedRandom is alive.
const RandomSource& default_random();

// Makes `source` the process-wide random source for its lifetime (tests); restores the previous one.
class ScopedRandom {
 public:
  explicit ScopedRandom(const RandomSource& source);
  ~ScopedRandom();
  ScopedRandom(const ScopedRandom&) = delete;
  ScopedRandom& operator=(const ScopedRandom&) = delete;

 private:
  const RandomSource* previous_;
};

}  // namespace kavri::support
