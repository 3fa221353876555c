// The diagnostics methods: `server.getTraceDiagnostics` summarises the server's log file,
// `server.signalProcess` answers without signalling anything, and the telemetry history methods read their
// window here. None of them touches shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// One line of the log as the scan reads it: `<time stamp> <LEVEL> <target>: <message>`, the level
// right-aligned in five columns. Views into the line given.
struct LogLine {
  std::string_view time;
  std::string_view level;
  std::string_view rest;  // after the level and its blank, leading blanks removed
  // "server" when the rest has no ": " or nothing before it.
  std::string_view span_name() const;
  // The rest after the first ": ", trimmed (the whole rest without one); "(empty)" when nothing is left.
  std::string_view message() const;
};

// The line parsed (after colour codes are removed and blanks trimmed); nothing when it breaks a rule.
std::optional<LogLine> parse_log_line(std::string_view line);

// Drops terminal colour sequences (ESC '[' ... up to the first ASCII letter) and any other lone ESC.
std::string strip_colour_codes(std::string_view line);

// At most this many warnings and errors are kept, the latest.
inline constexpr std::size_t kLatestWarningLimit = 50;

// The log the scan reads: "logs/server.log" in the state directory, or "logs/desktop.log" when that does
// not exist (the desktop writes its embedded server's records there).
std::filesystem::path trace_log_path(const std::filesystem::path& state_dir);

// How much of the end of the log the scan reads: a log that has grown to hundreds of MB is summarised from its
// latest records in bounded time and memory.
inline constexpr std::uint64_t kTraceScanWindowBytes = std::uint64_t{32} << 20;

// The ServerTraceDiagnosticsResult of the last `window_bytes` of the log file at `log_path` (the whole file when
// it is no longer; a line the window cuts is left out); never fails (a missing or unreadable file, or one that is
// not UTF-8, counts nothing). Blocking.
support::Json scan_server_log_file(const std::filesystem::path& log_path,
                                   std::uint64_t window_bytes = kTraceScanWindowBytes);
// scan_server_log_file of trace_log_path(state_dir).
support::Json scan_server_logs(const std::filesystem::path& state_dir);

// The ServerSignalProcessResult: no process is ever signalled. `invalid_params` "pid is required" without
// a non-negative integer `pid`.
MethodResult signal_process(const support::Json& params);

// (window, bucket) in milliseconds: `windowMs` and `bucketMs` when non-negative integers, else 900000 and
// 60000.
std::pair<std::uint64_t, std::uint64_t> read_telemetry_window(const support::Json& params);

// Serves `server.getTraceDiagnostics` (on the blocking pool) and `server.signalProcess` from the method
// table (sets `diagnostics_method`).
void add_diagnostics_hook(MethodHooks& hooks);

}  // namespace kavri::server::methods
