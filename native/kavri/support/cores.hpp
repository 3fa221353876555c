// How many threads the process's own pools run: sized by the cores the process may run on (its affinity,
// which `taskset` and container limits narrow), not by the cores the machine has.
#pragma once

namespace kavri::support {

// The cores this process may run on; at least 1.
unsigned usable_cores();

// Threads that serve the connections. Their work is short (what takes long runs on the blocking and
// child-process pools), so more of them than this mostly hands each event from one idle thread to the
// next: on a 15-core machine, 15 of them delivered a thread's events to 50 subscribers at half the rate
// that 4 did.
inline constexpr unsigned kMaxConnectionThreads = 4;
unsigned connection_threads();

}  // namespace kavri::support
