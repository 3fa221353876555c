#include "kavri/store/store/heap_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kavri::store {
namespace {

#if defined(__linux__) && defined(__GLIBC__)

// The smaps entry of the mapping holding `address`: its VmFlags line and whether the kernel may back it
// with huge pages (whether it does also depends on the free memory at the time of each fault).
struct Mapping {
  bool found = false;
  std::string flags;
  bool huge_eligible = false;
};

Mapping mapping_of(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  Mapping out;
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (line.find(':') == std::string::npos || line.find('-') < line.find(':')) {
      if (head >> std::hex >> from >> dash >> to && dash == '-') {
        if (out.found) break;
        inside = from <= at && at < to;
        out.found = inside;
        continue;
      }
    }
    if (!inside) continue;
    if (line.starts_with("VmFlags:")) out.flags = line;
    if (line.starts_with("THPeligible:")) out.huge_eligible = std::stol(line.substr(12)) == 1;
  }
  return out;
}

long resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

bool huge_pages_possible() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(enabled, text);
  return !text.empty() && text.find("[never]") == std::string::npos;
}

// Under AddressSanitizer its own allocator serves malloc, so the C library's heaps these checks read are not where
// allocations go.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

// In a thread of its own, whose arena starts empty as a decoder's does.
TEST(ThreadHeapPages, AdvisesTheThreadsHeapOnceAndKeepsLittleResident) {
  if (!huge_pages_possible()) GTEST_SKIP() << "no transparent huge pages here";
  if (kOwnAllocator) GTEST_SKIP() << "AddressSanitizer's allocator serves malloc here";
  std::thread([] {
    ThreadHeapPages pages;
    const long before = resident_kb();
    pages.advise_current();
    const long after = resident_kb();
    ASSERT_EQ(pages.advised().size(), 1u);
    // The heap was made writable and handed back: at most a few pages of it stay resident.
    EXPECT_LT(after - before, 4096) << before << " -> " << after;

    // What the decoders then allocate lies in the advised heap, which huge pages may back.
    std::vector<std::unique_ptr<char[]>> texts;
    for (int i = 0; i < 256; ++i) {
      texts.push_back(std::make_unique<char[]>(32 * 1024));  // zeroed: every page touched
      texts.back()[i] = static_cast<char>(i);
    }
    const Mapping mapping = mapping_of(texts.back().get());
    ASSERT_TRUE(mapping.found);
    EXPECT_NE(mapping.flags.find(" hg"), std::string::npos) << mapping.flags;
    EXPECT_TRUE(mapping.huge_eligible);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(texts[i][i], static_cast<char>(i));

    pages.advise_current();  // the same heap: nothing more
    EXPECT_EQ(pages.advised().size(), 1u);
  }).join();
}

// On the main thread's heap, grown by moving its end, and on a thread's own heap alike.
TEST(HeapReserve, AdvisesWhatTheThreadAllocatesNextAndKeepsLittleResident) {
  if (!huge_pages_possible()) GTEST_SKIP() << "no transparent huge pages here";
  if (kOwnAllocator) GTEST_SKIP() << "AddressSanitizer's allocator serves malloc here";
  auto check = [] {
    constexpr std::size_t kReserve = std::size_t{24} << 20;
    std::vector<std::unique_ptr<char[]>> texts;
    {
      const long before = resident_kb();
      HeapReserve reserve(kReserve);
      const long after = resident_kb();
      ASSERT_LT(reserve.begin(), reserve.end());
      EXPECT_GE(reserve.end() - reserve.begin(), kReserve / 2);
      EXPECT_LT(after - before, 4096) << before << " -> " << after;

      std::size_t inside = 0;
      for (int i = 0; i < 256; ++i) {
        texts.push_back(std::make_unique<char[]>(32 * 1024));
        texts.back()[i] = static_cast<char>(i);
        const auto at = reinterpret_cast<std::uintptr_t>(texts.back().get());
        inside += reserve.begin() <= at && at < reserve.end();
      }
      // Most: those filling the start of the reserve up to its first huge page boundary lie before it,
      // and a free block of the heap that fits better is taken first.
      EXPECT_GE(inside, 128u) << inside;
      const Mapping mapping = mapping_of(reinterpret_cast<const void*>(reserve.begin()));
      ASSERT_TRUE(mapping.found);
      EXPECT_NE(mapping.flags.find(" hg"), std::string::npos) << mapping.flags;
      EXPECT_TRUE(mapping.huge_eligible);
    }
    // What was allocated from the reserve outlives it.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(texts[i][i], static_cast<char>(i));
  };
  check();
  std::thread(check).join();
}

#endif

}  // namespace
}  // namespace kavri::store
