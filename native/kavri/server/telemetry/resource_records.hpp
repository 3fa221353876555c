// The values one resource sample is made of, and what a sample leaves for the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kavri/support/json.hpp"

namespace kavri::server::telemetry {

// One process of the server's tree as read from the refreshed table.
struct ProcessRecord {
  std::string name;
  std::string command;  // arguments with secrets masked, joined with blanks, at most 512 bytes
  std::string status;
  std::uint64_t start_time_ms = 0;
  std::uint64_t run_time_ms = 0;
  double cpu_usage_percent = 0;  // the table's own figure since its previous refresh
  std::uint64_t cpu_time_ms = 0;
  std::uint64_t resident_bytes = 0;
  std::uint64_t virtual_bytes = 0;
  std::uint64_t io_read_bytes = 0;
  std::uint64_t io_write_bytes = 0;
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
};

struct ResourceSample {
  std::vector<ProcessRecord> processes;  // ascending pid
  std::uint64_t read_at_ms = 0;
  std::uint64_t collection_duration_micros = 0;
  std::uint64_t scanned_process_count = 0;
  std::uint64_t retained_process_count = 0;
  std::uint64_t inaccessible_process_count = 0;
};

// Running totals over every sample; only ever increased.
struct ResourceCounters {
  std::uint64_t cpu_time_ms = 0;
  std::uint64_t io_read_bytes = 0;
  std::uint64_t io_write_bytes = 0;
  std::uint64_t process_starts = 0;
  std::uint64_t process_exits = 0;
};

// What one sample leaves for the next about one process.
struct ProcessTrack {
  std::uint64_t last_sampled_at_ms = 0;
  std::uint64_t first_seen_at_ms = 0;
  std::uint64_t peak_resident_bytes = 0;
  std::uint64_t cpu_time_ms = 0;
  std::uint64_t io_read_bytes = 0;
  std::uint64_t io_write_bytes = 0;
};

using TrackMap = std::unordered_map<std::string, ProcessTrack>;

// "pid:start_time_ms": one process across samples; a reused pid gives another key.
std::string process_key(std::uint32_t pid, std::uint64_t start_time_ms);

// `name` and `command` view the sample's record: a summary lives no longer than the sample it was made from.
struct ProcessResourceSummary {
  std::string process_key;
  std::string_view name;
  std::string_view command;
  std::uint64_t depth = 0;
  std::uint64_t first_seen_at_ms = 0;
  std::uint64_t last_seen_at_ms = 0;
  double cpu_percent = 0;
  std::uint64_t cpu_time_delta_ms = 0;
  std::uint64_t io_read_delta_bytes = 0;
  std::uint64_t io_write_delta_bytes = 0;
  std::uint64_t resident_bytes = 0;
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
};

struct ProcessResourceResult {
  std::vector<support::Json> process_values;  // listing order
  std::vector<ProcessResourceSummary> summaries;
  double total_cpu_percent = 0;
  std::uint64_t total_resident_bytes = 0;
  std::uint64_t io_read_delta_bytes = 0;
  std::uint64_t io_write_delta_bytes = 0;
  TrackMap tracks;
};

// A real number for the wire: null when it is not finite.
support::Json finite_or_null(double value);
// The ISO time text of Unix milliseconds, capped at the largest signed 64-bit value.
std::string telemetry_time_text(std::uint64_t unix_ms);

}  // namespace kavri::server::telemetry
