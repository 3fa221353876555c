/*
 * Turns one sample of raw process records into per-process values, summaries and totals. It links
 * the records into a tree, orders them from the server downwards, and then compares each one with
 * its track from an earlier sample to get CPU and IO deltas. The tracks it returns cover just the
 * processes of this sample and serve as `previous` for the next one. No state is kept here, so
 * samples have to be passed in time order for the deltas to mean anything.
 */
#include "kavri/server/telemetry/process_accounting.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <utility>

#include "kavri/core/time/time.hpp"

namespace kavri::server::telemetry {

namespace {

// CPU is in percent of one core, the other two in bytes per second.
struct ProcessRates {
  double cpu_percent = 0;
  double read_per_second = 0;
  double write_per_second = 0;
};

// The snapshot's object for one process.
support::Json process_value_json(const ProcessRecord& record, const std::vector<std::uint32_t>* children,
                                 std::uint64_t depth, bool is_server, const ProcessRates& rates,
                                 std::uint64_t peak, std::string first_seen, const std::string& last_seen) {
  support::Json kids = support::Json::array();
  if (children != nullptr) {
    // Only direct children are listed, in ascending order because the caller has sorted them.
    for (std::uint32_t child : *children) kids.push_back(child);
  }
  support::Json identity = support::Json::object();
  identity["pid"] = record.pid;
  identity["startTimeMs"] = record.start_time_ms;
  support::Json value = support::Json::object();
  value["identity"] = std::move(identity);
  value["ppid"] = record.ppid;
  value["childPids"] = std::move(kids);
  value["depth"] = depth;
  value["name"] = record.name;
  value["command"] = record.command;
  value["status"] = record.status;
  value["category"] = is_server ? "server" : "server-child";
  value["cpuPercent"] = finite_or_null(rates.cpu_percent);
  value["cpuTimeMs"] = record.cpu_time_ms;
  value["residentBytes"] = record.resident_bytes;
  value["peakResidentBytes"] = peak;
  value["virtualBytes"] = record.virtual_bytes;
  value["ioReadBytes"] = record.io_read_bytes;
  value["ioWriteBytes"] = record.io_write_bytes;
  value["ioReadBytesPerSecond"] = finite_or_null(rates.read_per_second);
  value["ioWriteBytesPerSecond"] = finite_or_null(rates.write_per_second);
  value["ioSemantics"] = "storage";
  value["runTimeMs"] = record.run_time_ms;
  value["firstSeenAt"] = std::move(first_seen);
  value["lastSeenAt"] = last_seen;
  return value;
}

}  // namespace

// The system reuses pids, so the start time is part of the key. A new process with pid 42 gets
// another key and does not inherit the counters of the old one.
std::string process_key(std::uint32_t pid, std::uint64_t start_time_ms) {
  std::string key = std::to_string(pid);
  key.push_back(':');
  key += std::to_string(start_time_ms);
  return key;
}

// JSON has no form for NaN or infinity, so these become null.
support::Json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

std::string telemetry_time_text(std::uint64_t unix_ms) {
  // A time above the signed maximum would turn negative in the cast, so it is held at that
  // maximum.
  constexpr auto cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return core::format_ms(static_cast<std::int64_t>(std::min(unix_ms, cap)));
}

// Appends `pid` and its descendants to `listing`, each parent before its children. With 2 and 5
// under 1, and 3 under 2, the order is 1, 2, 3, 5. It uses its own stack instead of recursion, so
// a deep tree cannot exhaust the call stack. `placed` is shared between calls, which lets a later
// call add only what is still absent.
void collect_descendant_pids(std::uint32_t pid,
                             const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& children,
                             const std::unordered_map<std::uint32_t, const ProcessRecord*>& records,
                             std::unordered_set<std::uint32_t>& placed, std::vector<std::uint32_t>& listing) {
  std::vector<std::uint32_t> stack{pid};
  while (!stack.empty()) {
    const std::uint32_t next = stack.back();
    stack.pop_back();
    // A pid without a record ends its branch, so nothing is listed below a missing server process.
    // The check on `placed` also ends loops in the parent links.
    if (!records.contains(next) || placed.contains(next)) continue;
    placed.insert(next);
    listing.push_back(next);
    const auto kids = children.find(next);
    if (kids == children.end()) continue;
    // Pushed in reverse so that the smallest pid is taken first.
    for (auto child = kids->second.rbegin(); child != kids->second.rend(); ++child) stack.push_back(*child);
  }
}

ProcessResourceResult sample_process_resources(const ResourceSample& sample, const TrackMap& previous,
                                               std::uint32_t server_pid, ProcessValues values) {
  // The pointers refer into `sample.processes`, which must stay unchanged while they are in use.
  std::unordered_map<std::uint32_t, const ProcessRecord*> records;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;
  records.reserve(sample.processes.size());
  for (const ProcessRecord& record : sample.processes) {
    records.emplace(record.pid, &record);
    children[record.ppid].push_back(record.pid);
  }
  for (auto& [parent, list] : children) std::sort(list.begin(), list.end());

  // Depth is the number of steps from the server, which has 0 even when it has no record itself.
  std::unordered_map<std::uint32_t, std::uint64_t> depths;
  {
    std::deque<std::pair<std::uint32_t, std::uint64_t>> queue{{server_pid, 0}};
    while (!queue.empty()) {
      const auto [pid, depth] = queue.front();
      queue.pop_front();
      // A pid that already has a depth is not expanded again, so the walk ends even if parent
      // links form a loop.
      if (!depths.emplace(pid, depth).second) continue;
      if (const auto kids = children.find(pid); kids != children.end()) {
        for (std::uint32_t child : kids->second) queue.emplace_back(child, depth + 1);
      }
    }
  }
  const auto depth_of = [&](std::uint32_t pid) {
    const auto at = depths.find(pid);
    // Processes that cannot be reached from the server count as depth 0.
    return at == depths.end() ? std::uint64_t{0} : at->second;
  };

  std::vector<std::uint32_t> listing;
  listing.reserve(sample.processes.size());
  std::unordered_set<std::uint32_t> placed;
  collect_descendant_pids(server_pid, children, records, placed, listing);
  // Some records were not reached, for example because the server's own record is missing. The
  // rest are started from in order of depth and then pid, so that children of a missing server
  // come before their own descendants. Records already placed are skipped.
  if (listing.size() < sample.processes.size()) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> rest;
    rest.reserve(sample.processes.size());
    for (const ProcessRecord& record : sample.processes) rest.emplace_back(depth_of(record.pid), record.pid);
    std::sort(rest.begin(), rest.end());
    for (const auto& [depth, pid] : rest) collect_descendant_pids(pid, children, records, placed, listing);
  }

  ProcessResourceResult result;
  result.process_values.reserve(listing.size());
  result.summaries.reserve(listing.size());
  result.tracks.reserve(listing.size());
  const std::uint64_t now = sample.read_at_ms;
  const std::string last_seen = telemetry_time_text(now);
  for (std::uint32_t pid : listing) {
    // `at` cannot fail, because only pids with a record get into `listing`.
    const ProcessRecord& record = *records.at(pid);
    std::string key = process_key(pid, record.start_time_ms);
    const auto found = previous.find(key);
    const ProcessTrack* track = found == previous.end() ? nullptr : &found->second;

    std::uint64_t cpu_delta = 0;
    std::uint64_t read_delta = 0;
    std::uint64_t write_delta = 0;
    double cpu_percent = 0;
    double read_rate = 0;
    double write_rate = 0;
    // The gap is 0 for a process without a track, for a repeated time and for a clock that went
    // back. None of these can serve as a divisor.
    const std::uint64_t gap =
        track != nullptr && now > track->last_sampled_at_ms ? now - track->last_sampled_at_ms : 0;
    // A track that is too old gives no deltas: they stay 0, the IO rates too, and the CPU share
    // comes from the record instead.
    if (track != nullptr && gap >= 1 && gap <= kTrackUsableMs) {
      // A counter lower than before gives 0 rather than wrapping around to a huge number.
      const auto delta = [](std::uint64_t current, std::uint64_t before) {
        return current > before ? current - before : 0;
      };
      cpu_delta = delta(record.cpu_time_ms, track->cpu_time_ms);
      read_delta = delta(record.io_read_bytes, track->io_read_bytes);
      write_delta = delta(record.io_write_bytes, track->io_write_bytes);
      const auto elapsed = static_cast<double>(gap);
      // 500 ms of CPU over a gap of 1000 ms is 50 percent, and 2000 ms over the same gap is 200.
      cpu_percent = static_cast<double>(cpu_delta) / elapsed * 100.0;
      // The gap is in milliseconds, hence the factor: 4096 bytes in 2000 ms are 2048 bytes per
      // second.
      read_rate = static_cast<double>(read_delta) * 1000.0 / elapsed;
      write_rate = static_cast<double>(write_delta) * 1000.0 / elapsed;
    } else {
      // Not a number or negative: 0 (the comparison is false for NaN).
      cpu_percent = record.cpu_usage_percent >= 0 ? record.cpu_usage_percent : 0.0;
    }
    // The first-seen time and the peak are taken over from any track, even one too old for deltas.
    const std::uint64_t first_seen = track != nullptr ? track->first_seen_at_ms : now;
    const std::uint64_t peak = std::max(track != nullptr ? track->peak_resident_bytes : 0, record.resident_bytes);
    const std::uint64_t depth = depth_of(pid);

    // The JSON objects are built only on request. Totals, summaries and tracks are filled in
    // either case.
    if (values == ProcessValues::build) {
      const auto list = children.find(pid);
      result.process_values.push_back(process_value_json(
          record, list == children.end() ? nullptr : &list->second, depth, pid == server_pid,
          ProcessRates{cpu_percent, read_rate, write_rate}, peak, telemetry_time_text(first_seen), last_seen));
    }

    result.total_cpu_percent += cpu_percent;
    result.total_resident_bytes += record.resident_bytes;
    result.io_read_delta_bytes += read_delta;
    result.io_write_delta_bytes += write_delta;
    result.summaries.push_back(ProcessResourceSummary{
        .process_key = key,
        .name = record.name,
        .command = record.command,
        .depth = depth,
        .first_seen_at_ms = first_seen,
        .last_seen_at_ms = now,
        .cpu_percent = cpu_percent,
        .cpu_time_delta_ms = cpu_delta,
        .io_read_delta_bytes = read_delta,
        .io_write_delta_bytes = write_delta,
        .resident_bytes = record.resident_bytes,
        .pid = pid,
        .ppid = record.ppid,
    });
    // The key is moved here, so this has to stay after the summary, which copies it. The raw
    // counters are stored rather than the deltas, because the next sample subtracts from them.
    result.tracks.emplace(std::move(key), ProcessTrack{
                                              .last_sampled_at_ms = now,
                                              .first_seen_at_ms = first_seen,
                                              .peak_resident_bytes = peak,
                                              .cpu_time_ms = record.cpu_time_ms,
                                              .io_read_bytes = record.io_read_bytes,
                                              .io_write_bytes = record.io_write_bytes,
                                          });
  }
  return result;
}

}  // namespace kavri::server::telemetry
