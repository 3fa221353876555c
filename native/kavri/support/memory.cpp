#include "kavri/support/memory.hpp"

#include <malloc.h>

namespace kavri::support {

void tune_allocator_for_server() {
  ::mallopt(M_ARENA_MAX, kAllocatorArenas);
  // Set, the thresholds stay where they are instead of following the largest block freed.
  ::mallopt(M_MMAP_THRESHOLD, kAllocatorMapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, kAllocatorMapThreshold);
}

void release_free_memory() { ::malloc_trim(0); }

}  // namespace kavri::support
