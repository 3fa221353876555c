#include "kavri/support/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kavri::support {

void tune_allocator_for_server() {
  ::mallopt(M_ARENA_MAX, kAllocatorArenas);
  // Set, the thresholds stay where they are instead of following the largest block freed.
  ::mallopt(M_MMAP_THRESHOLD, kAllocatorMapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, kAllocatorMapThreshold);
}

void release_free_memory() { ::malloc_trim(0); }

void release_mapped_pages(std::span<const std::uint8_t> bytes) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) / page * page;
  // Clean pages of a private file mapping: dropping them loses nothing, the next read maps the file's again.
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

bool in_read_only_file_mapping(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  auto from = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto end = from + bytes.size();
  std::ifstream maps("/proc/self/maps");
  // Sorted by address: each mapping that covers `from` moves it on, until the range is covered.
  for (std::string line; from < end && std::getline(maps, line);) {
    unsigned long long low = 0, high = 0, offset = 0, inode = 0;
    char perms[5] = {};
    char device[16] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s %llx %15s %llu", &low, &high, perms, &offset, device, &inode) != 6) return false;
    if (high <= from) continue;
    if (low > from || perms[1] != '-' || perms[3] != 'p' || inode == 0) return false;
    from = static_cast<std::uintptr_t>(high);
  }
  return from >= end;
}

void release_free_memory_periodically(boost::asio::any_io_executor executor) {
  boost::asio::co_spawn(
      executor,
      []() -> boost::asio::awaitable<void> {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
        for (;;) {
          timer.expires_after(kMemoryReleasePeriod);
          co_await timer.async_wait(boost::asio::use_awaitable);
          release_free_memory();
        }
      },
      boost::asio::detached);
}

}  // namespace kavri::support
