// How many processors this process may run on.
#pragma once

namespace kavri::support {

// The processors of the calling thread's affinity mask (what `taskset` or a container's cpuset leaves), at least
// one. `std::thread::hardware_concurrency` counts every processor of the machine, so pools sized by it on a
// machine with many cores but a process held to two ran many more threads than cores, each waking to contend.
unsigned usable_cores();

}  // namespace kavri::support
