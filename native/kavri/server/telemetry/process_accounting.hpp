// Per-process accounting of one sample: listing order, depths and child lists, CPU share, IO rates, peak
// memory and first-seen time, the per-process objects of the snapshot, one summary per process for the
// history, and the tracks the next sample measures from. Pure: it changes neither input.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kavri/server/telemetry/resource_records.hpp"

namespace kavri::server::telemetry {

// A previous track is used for deltas when it is at least 1 ms and at most this old.
inline constexpr std::uint64_t kTrackUsableMs = 30'000;

// Whether the per-process snapshot objects are built; the history rebuild needs only the summaries.
enum class ProcessValues : unsigned char { build, skip };

ProcessResourceResult sample_process_resources(const ResourceSample& sample, const TrackMap& previous,
                                               std::uint32_t server_pid, ProcessValues values = ProcessValues::build);

// Appends `pid` and then, depth first, its descendants (children in ascending pid order) to `listing`,
// skipping pids without a record and pids already placed. Walks with an explicit stack, so a very deep
// chain of processes cannot exhaust the thread's stack.
void collect_descendant_pids(std::uint32_t pid,
                             const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& children,
                             const std::unordered_map<std::uint32_t, const ProcessRecord*>& records,
                             std::unordered_set<std::uint32_t>& placed, std::vector<std::uint32_t>& listing);

}  // namespace kavri::server::telemetry
