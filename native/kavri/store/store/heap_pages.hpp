// Huge pages for the malloc heap a thread allocates from. The replay's decoder threads allocate the texts
// the read model keeps, hundreds of megabytes, and on a virtual machine each first touch of a 4 KiB page
// costs microseconds: backed by 2 MiB pages the same memory faults in about a tenth of the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavri::store {

class ThreadHeapPages {
 public:
  // Asks for huge pages on the heap this thread's next allocations come from, once per heap. Cheap
  // enough to call every few hundred allocations. Does nothing where the platform has no such advice.
  void advise_current();

  // The heaps advised so far (their first addresses).
  const std::vector<std::uintptr_t>& advised() const { return advised_; }

 private:
  std::vector<std::uintptr_t> advised_;
};

// Backs about the next `bytes` the calling thread allocates with huge pages, whatever kind of heap it
// allocates from: grows the heap by that much, keeps the growth as one free block behind a small fence
// block, hands its pages back (glibc does, under its own lock) and advises the range. Only what is then
// used becomes resident. The block goes back to the heap when the reserve is destroyed.
class HeapReserve {
 public:
  explicit HeapReserve(std::size_t bytes);
  ~HeapReserve();
  HeapReserve(const HeapReserve&) = delete;
  HeapReserve& operator=(const HeapReserve&) = delete;

  // The advised range, empty where nothing was reserved.
  std::uintptr_t begin() const { return begin_; }
  std::uintptr_t end() const { return end_; }

 private:
  void* fence_ = nullptr;
  std::uintptr_t begin_ = 0;
  std::uintptr_t end_ = 0;
};

}  // namespace kavri::store
