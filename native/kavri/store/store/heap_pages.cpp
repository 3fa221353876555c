#include "kavri/store/store/heap_pages.hpp"

#include <algorithm>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace kavri::store {

namespace {

#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
// glibc gives each thread's arena heaps of 64 MiB (twice its largest mmap threshold) at addresses
// aligned to their size, reserved whole and made writable only as far as they are used.
constexpr std::uintptr_t kHeapSize = std::uintptr_t{2} * 4 * 1024 * 1024 * sizeof(long);

constexpr std::size_t kBlock = std::size_t{120} << 10;  // below the mmap threshold
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

std::uintptr_t heap_of(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(kHeapSize - 1); }

// A huge page is only used where the whole 2 MiB lie in one writable mapping, and a heap made writable
// a few pages at a time is never so where the next allocation faults. Allocating most of the heap and
// freeing it again makes it writable at once: glibc hands the freed memory back with MADV_DONTNEED and
// leaves it writable, so nothing more stays resident.
void make_writable(std::uintptr_t heap) {
  constexpr std::size_t kBlocks = kHeapSize / kBlock + 1;
  std::vector<void*> blocks;
  blocks.reserve(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(block);
    // Stop short of the heap's end: a block in the next heap would keep the freed ones from joining the
    // top, and they would stay resident, each pinning a 4 KiB page in every 2 MiB.
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
    if (heap_of(block) != heap || at - heap + 2 * kBlock >= kHeapSize) break;
  }
  for (void* block : blocks) std::free(block);
}
#endif

}  // namespace

void ThreadHeapPages::advise_current() {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // A block of this size comes from the heap's free top unless a freed block of its size is waiting,
  // and then from the same heap.
  void* probe = std::malloc(4096);
  if (!probe) return;
  const std::uintptr_t heap = heap_of(probe);
  std::free(probe);
  if (std::ranges::find(advised_, heap) != advised_.end()) return;
  advised_.push_back(heap);
  // Advice on a range that is partly unmapped applies to the mapped part and reports ENOMEM; either way
  // allocation works as before, so the result does not matter.
  (void)::madvise(reinterpret_cast<void*>(heap), kHeapSize, MADV_HUGEPAGE);
  make_writable(heap);
#endif
}

HeapReserve::HeapReserve(std::size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  std::vector<void*> blocks;
  blocks.reserve(bytes / kBlock + 1);
  for (std::size_t total = 0; total < bytes; total += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(block);
  }
  // As large as a block, so that it comes from where the blocks came from, the heap's top.
  fence_ = std::malloc(kBlock);
  auto address = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  std::uintptr_t from = 0, to = 0;
  if (!blocks.empty()) {
    const auto [first, last] = std::ranges::minmax(blocks, {}, address);
    from = address(first);
    to = address(last) + kBlock;
  }
  for (void* block : blocks) std::free(block);
  if (!fence_ || address(fence_) < to || from == 0) return;  // a fence elsewhere holds nothing back
  // The freed blocks joined into free memory that the fence keeps from the heap's top; trimming hands
  // the pages of free memory back, the page each block's header touched included, so that nothing
  // stands in the way of a huge page.
  ::malloc_trim(0);
  begin_ = (from + kHugePage - 1) & ~(kHugePage - 1);
  end_ = to & ~(kHugePage - 1);
  if (begin_ >= end_) {
    begin_ = end_ = 0;
    return;
  }
  (void)::madvise(reinterpret_cast<void*>(begin_), end_ - begin_, MADV_HUGEPAGE);
#else
  (void)bytes;
#endif
}

HeapReserve::~HeapReserve() { std::free(fence_); }

}  // namespace kavri::store
