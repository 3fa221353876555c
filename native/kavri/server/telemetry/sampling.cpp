/*
 * Turns a process table into a JSON snapshot of the server's process tree. A sample waits out the
 * refresh gap, refreshes the table, walks the tree from the server's pid, copies the processes it
 * finds into records and has them accounted against the tracks of the previous sample. Totals and
 * JSON are built on local copies, and the sampler state is changed only at the end, so an earlier
 * exception leaves counters, history and cached snapshot alone. The helpers shape the health,
 * aggregate and power objects, using the same builders for real and empty values so that their
 * members match.
 */
#include "kavri/server/telemetry/sampling.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/telemetry/command_line.hpp"
#include "kavri/server/telemetry/process_accounting.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::telemetry {

using support::Json;

namespace {

std::uint64_t wall_clock_ms() {
  // Whole milliseconds, rounded down: 1,999,999 ns gives 1. A clock at or before the epoch gives
  // 0, so the cast never sees a negative number.
  const std::int64_t nanos = support::default_clock().now_unix_nanos();
  return nanos > 0 ? static_cast<std::uint64_t>(nanos / 1'000'000) : 0;
}

ProcessRecord record_of(const ProcessEntry& entry) {
  ProcessRecord record;
  // The name is made valid UTF-8 first because the command is then derived from the cleaned name
  // as well as the arguments.
  record.name = support::process::to_valid_utf8(entry.name);
  record.command = record_command(entry.args, record.name);
  record.status = entry.status;
  record.start_time_ms = seconds_to_ms(entry.start_time_s);
  record.run_time_ms = seconds_to_ms(entry.run_time_s);
  record.cpu_usage_percent = static_cast<double>(entry.cpu_usage_percent);
  record.cpu_time_ms = entry.cpu_time_ms;
  record.resident_bytes = entry.resident_bytes;
  record.virtual_bytes = entry.virtual_bytes;
  record.io_read_bytes = entry.io_read_bytes;
  record.io_write_bytes = entry.io_write_bytes;
  record.pid = entry.pid;
  record.ppid = entry.ppid.value_or(0);
  return record;
}

// Both JSON arguments go in as they are, so callers pass them already wrapped as a tagged option.
Json source_health(std::string_view status, Json last_sample_at, Json last_error) {
  Json health = Json::object();
  health["status"] = status;
  health["lastSampleAt"] = std::move(last_sample_at);
  health["lastError"] = std::move(last_error);
  return health;
}

// A null sample means none has been taken yet, and the duration and the counts are then 0. The
// desktop source is reported as unavailable in either case.
Json health_object(Json native, const ResourceSample* sample) {
  Json health = Json::object();
  health["native"] = std::move(native);
  health["desktop"] = source_health("unavailable", methods::option_none_json(), methods::option_none_json());
  health["sidecarVersion"] = methods::option_none_json();
  health["sidecarPid"] = methods::option_none_json();
  health["restartCount"] = 0;
  health["collectionDurationMicros"] = sample ? sample->collection_duration_micros : 0;
  health["scannedProcessCount"] = sample ? sample->scanned_process_count : 0;
  health["retainedProcessCount"] = sample ? sample->retained_process_count : 0;
  health["inaccessibleProcessCount"] = sample ? sample->inaccessible_process_count : 0;
  return health;
}

// Mixes two time spans: CPU share, memory and rates describe one sample, while the counters are
// running totals. The floating-point values go through finite_or_null because JSON has no NaN or
// infinity.
Json make_aggregate(std::uint64_t process_count, double cpu_percent, std::uint64_t rss, std::uint64_t peak,
                    double read_rate, double write_rate, const ResourceCounters& counters) {
  Json aggregate = Json::object();
  aggregate["processCount"] = process_count;
  aggregate["currentCpuPercent"] = finite_or_null(cpu_percent);
  aggregate["cpuTimeMs"] = counters.cpu_time_ms;
  aggregate["currentRssBytes"] = rss;
  aggregate["peakRssBytes"] = peak;
  aggregate["ioReadBytes"] = counters.io_read_bytes;
  aggregate["ioWriteBytes"] = counters.io_write_bytes;
  aggregate["ioReadBytesPerSecond"] = finite_or_null(read_rate);
  aggregate["ioWriteBytesPerSecond"] = finite_or_null(write_rate);
  aggregate["processStarts"] = counters.process_starts;
  aggregate["processExits"] = counters.process_exits;
  return aggregate;
}

}  // namespace

std::uint64_t seconds_to_ms(std::uint64_t seconds) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Testing against max / 1000 before multiplying keeps the product from wrapping.
  // 18,446,744,073,709,551 seconds is still multiplied; one more gives the maximum.
  return seconds > max / 1000 ? max : seconds * 1000;
}

SamplerState make_sampler_state(std::unique_ptr<ProcessTable> table, std::uint32_t server_pid) {
  SamplerState state;
  state.process_table = std::move(table);
  state.server_pid = server_pid;
  // Sleep and clock are replaceable members, so a test can run the waits on simulated time.
  state.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
  state.monotonic_now = [] { return std::chrono::steady_clock::now(); };
  return state;
}

// Builds an index from parent to children, then works through a queue from the server. Siblings
// come out in table order, and a server that is not in the table gives an empty tree.
std::vector<std::uint32_t> walk_process_tree(const std::vector<ProcessTriple>& table, std::uint32_t server_pid) {
  std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint64_t>>> children;
  std::unordered_map<std::uint32_t, std::uint64_t> start_by_pid;
  children.reserve(table.size());
  start_by_pid.reserve(table.size());
  for (const ProcessTriple& p : table) {
    children[p.ppid].emplace_back(p.pid, p.start_ms);
    // If a pid occurs twice, emplace keeps the first start time, and that one is used for the
    // root.
    start_by_pid.emplace(p.pid, p.start_ms);
  }
  std::vector<std::uint32_t> tree;
  const auto root = start_by_pid.find(server_pid);
  if (root == start_by_pid.end()) return tree;
  struct PairHash {
    std::size_t operator()(const std::pair<std::uint32_t, std::uint64_t>& p) const noexcept {
      // Multiplication binds tighter than ^, so the start time is spread over the bits first and
      // the pid mixed in after. Processes with equal start times still hash differently.
      return std::hash<std::uint64_t>()(p.second * 0x9E3779B97F4A7C15ULL ^ p.first);
    }
  };
  std::unordered_set<std::pair<std::uint32_t, std::uint64_t>, PairHash> visited;
  std::unordered_set<std::uint32_t> in_tree;
  std::deque<std::pair<std::uint32_t, std::uint64_t>> queue{{server_pid, root->second}};
  while (!queue.empty()) {
    const auto current = queue.front();
    queue.pop_front();
    // Ends cycles: if 100 and 200 name each other as parent and started together, 100 queues 200,
    // 200 queues 100 again, and that second 100 is skipped here.
    if (!visited.insert(current).second) continue;
    // One pid may be visited under two start times, yet it is listed once.
    if (in_tree.insert(current.first).second) tree.push_back(current.first);
    const auto kids = children.find(current.first);
    if (kids == children.end()) continue;
    for (const auto& child : kids->second) {
      // A child that started at 40 under a parent from 50 is left out, and its own children are
      // then not reached through it. Equal start times pass, since two processes can start within
      // the same second.
      if (child.second >= current.second) queue.push_back(child);
    }
  }
  return tree;
}

// Runs in three stages: wait and refresh, compute on locals, commit. The waits block the calling
// thread, and the caller's lock stays held during them.
support::Json take_resource_sample(SamplerState& state) {
  ProcessTable& table = *state.process_table;
  // 1. Two refreshes are never less than the gap apart.
  if (state.last_refresh) {
    const auto since = state.monotonic_now() - *state.last_refresh;
    // Sleeps only for the rest of the gap: 50 ms after the last refresh leaves 150 ms.
    if (since < kRefreshGap) state.sleep(kRefreshGap - since);
  }
  // 2. The very first sample primes the table so that CPU shares have two readings.
  if (state.sample_count == 0 && !state.latest_snapshot) {
    // If this refresh throws, the sample count is still 0 and no snapshot exists, so the next call
    // primes again.
    table.refresh_all();
    state.last_refresh = state.monotonic_now();
    state.sleep(kRefreshGap);
  }
  // 3.
  const auto started = state.monotonic_now();
  table.refresh_all();
  // Set only after the refresh has returned; one that throws leaves the earlier time in place.
  state.last_refresh = state.monotonic_now();

  // 4, 5.
  std::vector<ProcessTriple> triples;
  triples.reserve(table.count());
  table.for_each([&](const ProcessEntry& e) {
    triples.push_back(ProcessTriple{e.pid, e.ppid.value_or(0), seconds_to_ms(e.start_time_s)});
  });
  const std::vector<std::uint32_t> tree = walk_process_tree(triples, state.server_pid);

  // 6, 7.
  ResourceSample sample;
  sample.processes.reserve(tree.size());
  // The breadth-first walk records no ordinals, so the sample lists its processes by pid.
  std::vector<std::uint32_t> order = tree;
  contracts::sort_processes_by_walk(order, {});
  for (std::uint32_t pid : order) {
    // A pid from the walk that the table cannot find is skipped here and counted as inaccessible
    // below: 5 pids walked and 4 found give 1.
    if (const ProcessEntry* entry = table.find(pid)) sample.processes.push_back(record_of(*entry));
  }
  sample.read_at_ms = wall_clock_ms();
  // The start was read after the waits, so the duration covers the refresh, the walk and the
  // copying, but not the sleeps.
  sample.collection_duration_micros = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(state.monotonic_now() - started).count());
  sample.scanned_process_count = table.count();
  sample.retained_process_count = sample.processes.size();
  sample.inaccessible_process_count =
      tree.size() > sample.processes.size() ? tree.size() - sample.processes.size() : 0;

  // 8-10, on copies first: a failure before the commit below leaves the state as it was.
  ProcessResourceResult result = sample_process_resources(sample, state.previous_processes, state.server_pid);
  std::uint64_t starts = 0;
  // Starts are keys that are new in this sample, exits are keys that are gone. When another
  // process takes over a pid, its key differs, so it counts as one exit and one start.
  for (const auto& [key, track] : result.tracks) starts += state.previous_processes.contains(key) ? 0 : 1;
  std::uint64_t exits = 0;
  for (const auto& [key, track] : state.previous_processes) exits += result.tracks.contains(key) ? 0 : 1;
  // Adds this sample's deltas to a copy of the totals, so what exited processes used in earlier
  // samples stays counted.
  ResourceCounters counters = state.counters;
  for (const ProcessResourceSummary& summary : result.summaries) counters.cpu_time_ms += summary.cpu_time_delta_ms;
  counters.io_read_bytes += result.io_read_delta_bytes;
  counters.io_write_bytes += result.io_write_delta_bytes;
  counters.process_starts += starts;
  counters.process_exits += exits;

  // 13's object, built before anything is committed.
  const std::string read_at = telemetry_time_text(sample.read_at_ms);
  // Has to run before process_values is moved into the snapshot below, because it sums over those
  // values.
  Json backend = aggregate_json(result, counters);
  Json groups = Json::object();
  // The first group takes a copy and the second the original; swapping the two lines would copy a
  // moved-from object.
  groups["allZq"] = backend;
  groups["backend"] = std::move(backend);
  groups["electron"] = empty_aggregate_json();
  groups["monitor"] = empty_aggregate_json();
  Json attribution = Json::object();
  attribution["entries"] = Json::array();
  attribution["readAt"] = read_at;
  Json snapshot = Json::object();
  snapshot["attribution"] = std::move(attribution);
  snapshot["groups"] = std::move(groups);
  // Reads the stored error before the commit clears it, which is how it reaches this one snapshot.
  snapshot["health"] = resource_health_json(sample, state.failed_sample_error);
  snapshot["power"] = host_power_json(sample.read_at_ms);
  // The list keeps the order the accounting gave it, which need not be the pid order of the
  // records above.
  snapshot["processes"] = Json(std::move(result.process_values));
  snapshot["readAt"] = read_at;
  snapshot["sampleIntervalMs"] = kSampleIntervalMs;
  snapshot["speedLimitPercent"] = methods::option_none_json();
  // Two snapshots are needed, one to keep and one to return. The copy is made here because copying
  // can throw.
  Json cached = snapshot;

  // Commit (moves and appends only).
  state.previous_processes = std::move(result.tracks);
  state.counters = counters;
  // Saved now because the sample is moved into the history on the next line.
  const std::uint64_t newest = sample.read_at_ms;
  state.history.push_back(std::move(sample));
  while (!state.history.empty()) {
    const std::uint64_t front = state.history.front().read_at_ms;
    // The first test keeps the unsigned subtraction from wrapping when the wall clock was set
    // back. The limit is strict: an entry 3,600,000 ms old stays, one of 3,600,001 ms goes.
    if (newest > front && newest - front > kHistoryWindowMs) state.history.pop_front();
    else break;
  }
  state.last_sample_at_ms = newest;
  ++state.sample_count;
  state.failed_sample_error.reset();
  state.latest_snapshot = std::move(cached);
  return snapshot;
}

Json resource_health_json(const ResourceSample& sample, const std::optional<std::string>& error) {
  Json last_sample_at = methods::option_some_json(telemetry_time_text(sample.read_at_ms));
  // After a failed sample the next good one still says what went wrong, once.
  Json native = error ? source_health("degraded", std::move(last_sample_at), methods::option_some_json(*error))
                      : source_health("healthy", std::move(last_sample_at), methods::option_none_json());
  return health_object(std::move(native), &sample);
}

// For use before the first sample, hence no sample time, no error and zero counts.
Json starting_health_json() {
  return health_object(source_health("starting", methods::option_none_json(), methods::option_none_json()), nullptr);
}

// CPU share and resident memory come from the totals in the result; peak and rates are summed here
// from the process objects.
Json aggregate_json(const ProcessResourceResult& result, const ResourceCounters& counters) {
  std::uint64_t peak = 0;
  double read_rate = 0;
  double write_rate = 0;
  for (const Json& process : result.process_values) {
    if (const auto at = process.find("peakResidentBytes"); at != process.end() && at->is_number_unsigned()) {
      // Adds up each process's own peak. These may have occurred at different times, so the sum
      // can exceed what the tree ever used at once.
      peak += at->get<std::uint64_t>();
    }
    // A missing or null rate adds nothing: 100, null and 50 give 150.
    if (const auto at = process.find("ioReadBytesPerSecond"); at != process.end() && at->is_number()) {
      read_rate += at->get<double>();
    }
    if (const auto at = process.find("ioWriteBytesPerSecond"); at != process.end() && at->is_number()) {
      write_rate += at->get<double>();
    }
  }
  return make_aggregate(result.process_values.size(), result.total_cpu_percent, result.total_resident_bytes, peak,
                        read_rate, write_rate, counters);
}

Json empty_aggregate_json() { return make_aggregate(0, 0.0, 0, 0, 0.0, 0.0, ResourceCounters{}); }

// Takes no power reading: apart from the time, the values are fixed, and the stale flag says so to
// the reader.
Json host_power_json(std::uint64_t read_at_ms) {
  Json power = Json::object();
  power["idle"] = "unknown";
  power["idleSeconds"] = nullptr;
  power["locked"] = "unknown";
  power["lowPowerMode"] = "unknown";
  power["onBattery"] = "unknown";
  power["source"] = "unknown";
  power["stale"] = true;
  power["suspended"] = false;
  power["thermalState"] = "unknown";
  power["updatedAt"] = telemetry_time_text(read_at_ms);
  return power;
}

}  // namespace kavri::server::telemetry
