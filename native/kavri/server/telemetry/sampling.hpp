// Taking one resource sample: refresh the process table, walk the server's process tree, account for each
// process, add to the running counters and the one-hour history, and build the snapshot that the live
// stream and the retry method send.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kavri/server/telemetry/process_table.hpp"
#include "kavri/server/telemetry/resource_records.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::telemetry {

inline constexpr std::chrono::milliseconds kRefreshGap{200};
inline constexpr std::uint64_t kHistoryWindowMs = 3'600'000;
inline constexpr std::uint64_t kSampleIntervalMs = 1000;

// Everything kept between samples; guarded by the sampler's "telemetry" lock.
struct SamplerState {
  std::optional<std::uint64_t> last_sample_at_ms;
  std::unique_ptr<ProcessTable> process_table;
  std::deque<ResourceSample> history;  // oldest first
  std::optional<std::chrono::steady_clock::time_point> last_refresh;
  std::optional<support::Json> latest_snapshot;
  TrackMap previous_processes;
  ResourceCounters counters;
  std::uint64_t sample_count = 0;
  std::uint32_t server_pid = 0;
  // The failure of the last sample when it failed; the next good snapshot reports it once.
  std::optional<std::string> failed_sample_error;
  // Blocking sleep of the refresh gap and the first sample's priming wait, and the monotonic clock they and
  // the collection duration are measured on.
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now;
};

SamplerState make_sampler_state(std::unique_ptr<ProcessTable> table, std::uint32_t server_pid);

// One sample under the caller's lock; returns the snapshot (a copy of what becomes `latest_snapshot`). A
// failure throws and leaves the state as it was apart from the table's own refresh.
support::Json take_resource_sample(SamplerState& state);

// The pids of the server's tree: breadth first from `server_pid` over (pid, parent, start ms) of every process,
// following a child only when it started no earlier than its parent (a reused pid does not join the tree),
// each (pid, start) once.
struct ProcessTriple {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  std::uint64_t start_ms = 0;
};
std::vector<std::uint32_t> walk_process_tree(const std::vector<ProcessTriple>& table, std::uint32_t server_pid);

// The `health` object of a snapshot; `error` marks a failed sample before this one.
support::Json resource_health_json(const ResourceSample& sample, const std::optional<std::string>& error = {});
support::Json starting_health_json();
support::Json aggregate_json(const ProcessResourceResult& result, const ResourceCounters& counters);
support::Json empty_aggregate_json();
support::Json host_power_json(std::uint64_t read_at_ms);

// Seconds to milliseconds, saturating.
std::uint64_t seconds_to_ms(std::uint64_t seconds);

}  // namespace kavri::server::telemetry
