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

// The smaps entry of the mapping holding `address`: its VmFlags and AnonHugePages lines.
struct Mapping {
  bool found = false;
  std::string flags;
  long huge_kb = 0;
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
    if (line.starts_with("AnonHugePages:")) out.huge_kb = std::stol(line.substr(14));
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

// In a thread of its own, whose arena starts empty as a decoder's does.
TEST(ThreadHeapPages, AdvisesTheThreadsHeapOnceAndKeepsLittleResident) {
  if (!huge_pages_possible()) GTEST_SKIP() << "no transparent huge pages here";
  std::thread([] {
    ThreadHeapPages pages;
    const long before = resident_kb();
    pages.advise_current();
    const long after = resident_kb();
    ASSERT_EQ(pages.advised().size(), 1u);
    // The heap was made writable and handed back: at most a few pages of it stay resident.
    EXPECT_LT(after - before, 4096) << before << " -> " << after;

    // What the decoders then allocate lies in the advised heap and is backed by huge pages.
    std::vector<std::unique_ptr<char[]>> texts;
    for (int i = 0; i < 256; ++i) {
      texts.push_back(std::make_unique<char[]>(32 * 1024));  // zeroed: every page touched
      texts.back()[i] = static_cast<char>(i);
    }
    const Mapping mapping = mapping_of(texts.back().get());
    ASSERT_TRUE(mapping.found);
    EXPECT_NE(mapping.flags.find(" hg"), std::string::npos) << mapping.flags;
    EXPECT_GT(mapping.huge_kb, 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(texts[i][i], static_cast<char>(i));

    pages.advise_current();  // the same heap: nothing more
    EXPECT_EQ(pages.advised().size(), 1u);
  }).join();
}

#endif

}  // namespace
}  // namespace kavri::store
