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

}  // namespace kavri::store
