// How many of the pages wholly inside a range the process has in memory, from its page map: what a test of
// support::release_mapped_pages reads.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kavri::support::testing {

inline std::size_t resident_pages(std::span<const std::uint8_t> bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) / page;
  const auto end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) / page;
  if (begin >= end) return 0;
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<std::uint64_t> entries(end - begin);
  const auto want = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
  const ssize_t got = ::pread(fd, entries.data(), static_cast<std::size_t>(want), static_cast<off_t>(begin * 8));
  ::close(fd);
  if (got != want) return 0;
  std::size_t present = 0;
  for (const std::uint64_t entry : entries) present += entry >> 63;
  return present;
}

}  // namespace kavri::support::testing
