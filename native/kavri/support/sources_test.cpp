/*
 * Checks that scoped clock and random overrides take effect and are undone at scope end, and that
 * a seed fixes the deterministic stream.
 */
#include <gtest/gtest.h>

#include <array>

#include "kavri/support/clock.hpp"
#include "kavri/support/random.hpp"

namespace kavri::support {
namespace {

TEST(Clock, ScopedOverridesNestAndRestore) {
  const Clock* system = &default_clock();
  ManualClock a(5), b(-7);
  {
    ScopedClock outer(a);
    EXPECT_EQ(default_clock().now_unix_nanos(), 5);
    a.advance_millis(2);
    // Two milliseconds are 2,000,000 ns, added to the starting 5.
    EXPECT_EQ(default_clock().now_unix_nanos(), 2'000'005);
    {
      ScopedClock inner(b);
      EXPECT_EQ(default_clock().now_unix_nanos(), -7);
    }
    EXPECT_EQ(&default_clock(), &a);
  }
  EXPECT_EQ(&default_clock(), system);
  // The system clock reads a time after this code was written.
  EXPECT_GT(default_clock().now_unix_nanos(), 1'700'000'000'000'000'000);
}

TEST(Random, DeterministicSourceRepeatsForASeedAndTheSystemOneFills) {
  // Thirteen is not a multiple of eight, so the generator's shortened last word is covered too.
  std::array<std::byte, 13> x{}, y{}, z{};
  ASSERT_TRUE(DeterministicRandom(42).fill(x));
  ASSERT_TRUE(DeterministicRandom(42).fill(y));
  ASSERT_TRUE(DeterministicRandom(43).fill(z));
  EXPECT_EQ(x, y);
  EXPECT_NE(x, z);
  DeterministicRandom seeded(1);
  {
    ScopedRandom scope(seeded);
    EXPECT_EQ(&default_random(), &seeded);
  }
  EXPECT_NE(&default_random(), &seeded);
  std::array<std::byte, 64> a{}, b{};
  ASSERT_TRUE(default_random().fill(a));
  ASSERT_TRUE(default_random().fill(b));
  // Two equal 64-byte draws from the system source are too improbable to make this check flaky.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kavri::support
