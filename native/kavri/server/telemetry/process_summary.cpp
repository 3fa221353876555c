/*
 * Condenses the samples of one process within a time window into a JSON object in one of two
 * shapes. The entries are put in time order and folded into sums and peaks; current values then
 * come from the newest entry. The start time is not stored in a summary, so it is parsed back out
 * of the process key.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "kavri/server/telemetry/history.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::telemetry {

using support::Json;

// Reads the part between the first and second colon: "3:9000" gives 9000. A missing, empty,
// malformed or overflowing number gives 0.
std::uint64_t key_start_time_ms(std::string_view key) {
  const std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view text = key.substr(colon + 1);
  text = text.substr(0, text.find(':'));
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit and still reports success, so "12x" is caught only by
  // comparing the end pointer.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// `entries` must hold at least one element, all for the same process: front(), back() and the
// average have no answer for an empty vector.
RankedProcessSummary summarize_process_window(HistoryVariant variant, std::uint32_t server_pid,
                                              std::vector<ProcessResourceSummary> entries) {
  // Sorting must precede the two references below. Being stable, it lets the later-given entry
  // count as latest when times are equal.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.last_seen_at_ms < b.last_seen_at_ms;
  });
  const ProcessResourceSummary& first = entries.front();
  const ProcessResourceSummary& latest = entries.back();
  std::uint64_t cpu_time_ms = 0;
  std::uint64_t peak = 0;
  double cpu_sum = 0;
  double cpu_max = 0;
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  for (const ProcessResourceSummary& e : entries) {
    cpu_time_ms += e.cpu_time_delta_ms;
    peak = std::max(peak, e.resident_bytes);
    // A single NaN makes the average null in the output, while the maximum still comes from the
    // other entries. As the maximum starts at 0, it is not negative.
    cpu_sum += e.cpu_percent;
    if (e.cpu_percent > cpu_max) cpu_max = e.cpu_percent;  // NaN never wins
    read += e.io_read_delta_bytes;
    written += e.io_write_delta_bytes;
  }
  const double cpu_avg = cpu_sum / static_cast<double>(entries.size());

  Json summary = Json::object();
  summary["avgCpuPercent"] = finite_or_null(cpu_avg);
  summary["currentCpuPercent"] = finite_or_null(latest.cpu_percent);
  summary["depth"] = latest.depth;
  summary["firstSeenAt"] = telemetry_time_text(first.first_seen_at_ms);
  summary["lastSeenAt"] = telemetry_time_text(latest.last_seen_at_ms);
  summary["maxCpuPercent"] = finite_or_null(cpu_max);
  summary["ppid"] = latest.ppid;
  summary["sampleCount"] = entries.size();
  summary["currentRssBytes"] = latest.resident_bytes;
  if (variant == HistoryVariant::resource_telemetry) {
    Json identity = Json::object();
    identity["pid"] = latest.pid;
    identity["startTimeMs"] = key_start_time_ms(latest.process_key);
    summary["identity"] = std::move(identity);
    summary["name"] = latest.name;
    summary["command"] = latest.command;
    summary["category"] = latest.pid == server_pid ? "server" : "server-child";
    summary["cpuTimeMs"] = cpu_time_ms;
    summary["peakRssBytes"] = peak;
    summary["ioReadBytes"] = read;
    summary["ioWriteBytes"] = written;
    summary["ioSemantics"] = "storage";
  } else {
    summary["processKey"] = latest.process_key;
    summary["pid"] = latest.pid;
    // This shape has no name member, so the name stands in for a blank command.
    summary["command"] = support::is_blank(latest.command) ? latest.name : latest.command;
    summary["isServerRoot"] = latest.pid == server_pid;
    // 1500 ms becomes 1.5.
    summary["cpuSecondsApprox"] = static_cast<double>(cpu_time_ms) / 1000.0;
    summary["maxRssBytes"] = peak;
  }
  // CPU time and peak are returned beside the JSON, where their member names, and for CPU time the
  // unit, depend on the variant.
  return RankedProcessSummary{cpu_time_ms, peak, std::move(summary)};
}

}  // namespace kavri::server::telemetry
