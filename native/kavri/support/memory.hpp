// How the C library's allocator serves a server that runs for weeks on dozens of threads, so that what a
// burst of calls used goes back to the system once it is over.
//
// By default every thread that allocates may get an arena of its own (up to eight per core), and each keeps
// what its threads freed; and the size above which a block is mapped on its own (and unmapped when freed)
// rises with every large block freed, up to 32 MiB, after which the large buffers of file reads, searches
// and socket messages stay in the heaps.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <span>

namespace kavri::support {

inline constexpr int kAllocatorArenas = 4;
inline constexpr int kAllocatorMapThreshold = 128 * 1024;

// A few arenas, and a fixed threshold for mapping and for trimming a heap's top. Call once, before the
// server starts its threads.
void tune_allocator_for_server();

// Gives the system back the free pages of every arena (malloc_trim).
void release_free_memory();

// Drops from the process the pages wholly inside `bytes`, read-only data mapped from the program's file (data embedded
// in it, read once and then seldom): they stay in the system's file cache, and a later read maps them again. Only for
// data nothing writes; a page that `bytes` shares with other data stays.
void release_mapped_pages(std::span<const std::uint8_t> bytes);

// Whether all of `bytes` lies in read-only private mappings of files (the program's own static data, for one), which
// release_mapped_pages may drop; not for the heap's or a writable mapping's memory, whose pages hold the only copy.
bool in_read_only_file_mapping(std::span<const std::uint8_t> bytes);

// What a burst of calls freed goes back to the system a few seconds later.
inline constexpr std::chrono::seconds kMemoryReleasePeriod{10};

// Calls release_free_memory every kMemoryReleasePeriod on `executor`, for as long as it runs.
void release_free_memory_periodically(boost::asio::any_io_executor executor);

}  // namespace kavri::support
