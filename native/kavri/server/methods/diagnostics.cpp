/*
 * Condenses the tail of a log file into one JSON summary and answers two RPC methods through a
 * hook. A scan picks the file, streams its last bytes line by line into a callback, and the
 * callback checks the encoding, strips colours, parses, and updates counters and a ring of recent
 * warnings. The JSON is built after reading has ended, because a late failure voids everything
 * counted before it. Parsed lines are views into a read buffer, so whatever must outlive a line is
 * copied. The counters are locals of the scan, so concurrent scans share none of them.
 */
#include "kavri/server/methods/diagnostics.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <algorithm>
#include <map>
#include <string>

#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::methods {

namespace fs = std::filesystem;
using support::Json;

namespace {

// Used when a request gives no usable value: 900000 ms at 60000 ms a bucket makes 15 buckets.
constexpr std::uint64_t kDefaultWindowMs = 900000;
constexpr std::uint64_t kDefaultBucketMs = 60000;
constexpr std::size_t kLogReadChunk = std::size_t{1} << 20;
constexpr std::array<std::string_view, 5> kLevels = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};

std::string_view trim(std::string_view s) { return support::trim_unicode_white_space(s); }

std::string_view trim_start(std::string_view s) {
  // The helper's result is taken as a byte count, so a multi-byte blank goes as a whole; zero ends
  // the loop.
  for (std::size_t n; (n = support::unicode_white_space_at(s, 0)) > 0;) s.remove_prefix(n);
  return s;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Calls `on_line` with each line of the last `window` bytes of the file (line feeds removed), reading a chunk at
// a time, so a log of any length costs one chunk of memory and at most `window` bytes of reading. When the
// window starts inside a line, that partial line is skipped. False when the file cannot be read.
template <class OnLine>
bool read_log_tail(const fs::path& path, std::uint64_t window, OnLine&& on_line) {
  // O_CLOEXEC keeps the descriptor from leaking into programs the server starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // A directory can be opened read-only too, so the type is checked before the size is used.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const auto size = ok ? static_cast<std::uint64_t>(st.st_size) : 0;
  // One byte before the window tells whether its first line is whole.
  bool skipping = ok && size > window;
  // With size 100 and window 30 reading starts at byte 69. If that byte is a line feed, it ends
  // the skip at once and the line at byte 70 counts as whole; otherwise the skip runs to the next
  // feed. The subtraction cannot wrap, since size > window here.
  off_t offset = skipping ? static_cast<off_t>(size - window - 1) : 0;
  std::string buffer(kLogReadChunk, '\0');
  std::string carry;  // a line that runs past the end of a chunk
  // Read to the end whatever size it had at the start: the log may grow meanwhile.
  while (ok) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    // The offset moves only after a successful read, so an interrupted call is repeated at the
    // same place.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    // Zero is the end of the file and leaves `ok` true. After an error the lines already delivered
    // cannot be taken back, so the caller has to discard them on false.
    if (n <= 0) break;
    offset += n;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    for (std::size_t end; (end = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(end + 1)) {
      if (skipping) {
        skipping = false;
        carry.clear();
        continue;
      }
      // A line lying within one chunk is passed without a copy. The view dies with the next read,
      // so `on_line` must copy what it keeps.
      if (carry.empty()) {
        on_line(chunk.substr(0, end));
      } else {
        carry.append(chunk.substr(0, end));
        on_line(std::string_view(carry));
        carry.clear();
      }
    }
    // While skipping, the remainder is not stored, so a very long cut line takes no extra memory.
    if (!skipping) carry.append(chunk);
  }
  ::close(fd);
  // Delivers a last line that has no line feed. If the window held no feed at all, `skipping` is
  // still set and the fragment is dropped.
  if (ok && !skipping && !carry.empty()) on_line(std::string_view(carry));
  return ok;
}

// Owns its strings, since the views of a parsed line do not outlive the callback.
struct Warning {
  std::string span_name;
  std::string level;
  std::string message;
  std::string seen_at;
};

}  // namespace

std::string_view LogLine::span_name() const {
  // The first ": " decides, so `kavri_server: failed error="a: b"` gives `kavri_server`. The "::"
  // inside a target does not match, as no blank follows it.
  const std::size_t colon = rest.find(": ");
  if (colon == std::string_view::npos || colon == 0) return "server";
  return rest.substr(0, colon);
}

std::string_view LogLine::message() const {
  const std::size_t colon = rest.find(": ");
  // Splits at the same place as span_name(), so the two never overlap.
  const std::string_view text = trim(colon == std::string_view::npos ? rest : rest.substr(colon + 2));
  return text.empty() ? std::string_view("(empty)") : text;
}

std::string strip_colour_codes(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1b') {
      out += line[i];
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '[') {
      // For ESC "[33m" this jumps to the first "3" and stops on "m", which the outer loop's
      // increment then passes. A sequence without a letter swallows the rest of the line.
      i += 2;
      while (i < line.size() && !is_ascii_letter(line[i])) ++i;
    }
  }
  return out;
}

// Expects a trimmed line, as the stamp must start at its first byte. The result points into
// `line`, whose text must stay alive and unchanged.
std::optional<LogLine> parse_log_line(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  LogLine out;
  out.time = line.substr(0, space);
  // Twenty characters is a stamp in whole seconds, such as 2025-01-02T03:04:05Z. The length test
  // comes first and keeps index 4 in range.
  if (out.time.size() < 20 || out.time.back() != 'Z' || out.time[4] != '-') return std::nullopt;
  std::string_view rest = line.substr(space + 1);
  // A four-letter level is padded to five columns; the first blank ended the stamp, and the
  // padding goes here.
  rest = trim_start(rest);
  const std::size_t level_end = rest.find(' ');
  // A level must be followed by a blank and its record.
  if (level_end == std::string_view::npos) return std::nullopt;
  out.level = rest.substr(0, level_end);
  bool known = false;
  // The match is exact and case-sensitive: "Info" is refused.
  for (const std::string_view level : kLevels) known = known || level == out.level;
  if (!known) return std::nullopt;
  rest.remove_prefix(level_end + 1);
  rest = trim_start(rest);
  out.rest = rest;
  return out;
}

fs::path trace_log_path(const fs::path& state_dir) {
  const fs::path logs = state_dir / "logs";
  fs::path server = logs / "server.log";
  std::error_code ec;
  // The error_code overloads report a failed lookup as false instead of throwing. With neither
  // file present the result still names server.log, and an empty server.log wins over a filled
  // desktop.log.
  if (!fs::exists(server, ec) && fs::exists(logs / "desktop.log", ec)) return logs / "desktop.log";
  return server;
}

Json scan_server_log_file(const fs::path& log_path, std::uint64_t window_bytes) {
  std::uint64_t records = 0;
  std::uint64_t parse_errors = 0;
  std::uint64_t failures = 0;
  std::optional<std::string> first_at;
  std::string last_at;
  std::map<std::string, std::uint64_t, support::ByteLess> level_counts;
  // A fixed ring whose strings keep their buffers: most warnings of a long log are dropped again.
  std::array<Warning, kLatestWarningLimit> latest;
  // Counts all warnings and errors seen, not those kept; the ring position and the output range
  // both derive from it.
  std::uint64_t warnings = 0;

  // Lives outside the callback because `raw` may point into it.
  std::string cleaned;
  // Once false it stays false: later lines are passed over and the totals are cleared at the end.
  bool valid = true;
  auto count_line = [&](std::string_view raw) {
    // A line feed is never part of a longer UTF-8 sequence, so checking line by line checks the whole text.
    if (!valid || !(valid = support::process::is_valid_utf8(raw))) return;
    if (raw.find('\x1b') != std::string_view::npos) {
      cleaned = strip_colour_codes(raw);
      raw = cleaned;
    }
    // Trimming follows colour removal, which may expose blanks, and also drops the "\r" of a CRLF
    // ending. Blank lines are neither records nor parse errors.
    const std::string_view line = trim(raw);
    if (line.empty()) return;
    auto parsed = parse_log_line(line);
    if (!parsed) {
      ++parse_errors;
      return;
    }
    ++records;
    // First and last go by position in the file; the stamps are not compared.
    if (!first_at) first_at.emplace(parsed->time);
    last_at.assign(parsed->time);  // keeps its buffer from line to line
    ++level_counts[std::string(parsed->level)];
    if (parsed->level == "ERROR") ++failures;
    if (parsed->level == "WARN" || parsed->level == "ERROR") {
      // The 51st event has index 50 and lands in slot 0, over the oldest.
      Warning& slot = latest[warnings++ % kLatestWarningLimit];
      slot.span_name.assign(parsed->span_name());
      slot.level.assign(parsed->level);
      slot.message.assign(parsed->message());
      slot.seen_at.assign(parsed->time);
    }
  };
  // An unreadable text counts nothing at all.
  if (!read_log_tail(log_path, window_bytes, count_line) || !valid) {
    // Lines before the failure have already been counted. Zeroing `warnings` also hides whatever
    // the ring holds.
    records = parse_errors = failures = warnings = 0;
    first_at.reset();
    last_at.clear();
    level_counts.clear();
  }

  Json counts = Json::object();
  for (const auto& [level, n] : level_counts) counts[level] = n;
  Json events = Json::array();
  const std::uint64_t kept = std::min<std::uint64_t>(warnings, kLatestWarningLimit);
  // Runs from oldest to newest: with 121 events it covers indices 71 to 120, which are slots 21 to
  // 49 and then 0 to 20. Each slot is visited once, so its strings can be moved out.
  for (std::uint64_t i = warnings - kept; i < warnings; ++i) {
    Warning& w = latest[i % kLatestWarningLimit];
    Json event = Json::object();
    event["spanName"] = std::move(w.span_name);
    event["level"] = std::move(w.level);
    event["message"] = std::move(w.message);
    event["seenAt"] = std::move(w.seen_at);
    event["traceId"] = "log";
    event["spanId"] = "log";
    events.push_back(std::move(event));
  }
  const std::string path_text = log_path.string();
  Json out = Json::object();
  out["traceFilePath"] = path_text;
  // A file that gave no record is not listed, even if it had parse errors.
  out["scannedFilePaths"] = records > 0 ? Json::array({path_text}) : Json::array();
  out["readAt"] = core::now_iso();
  out["recordCount"] = records;
  out["parseErrorCount"] = parse_errors;
  out["firstSpanAt"] = first_at ? option_some_json(Json(*first_at)) : option_none_json();
  out["lastSpanAt"] = records > 0 ? option_some_json(Json(last_at)) : option_none_json();
  out["failureCount"] = failures;
  // The scan measures no durations or interruptions, so these fields are constants and the object
  // has the same keys for any log.
  out["interruptionCount"] = 0;
  out["slowSpanThresholdMs"] = 1000;
  out["slowSpanCount"] = 0;
  out["logLevelCounts"] = std::move(counts);
  out["topSpansByCount"] = Json::array();
  out["slowestSpans"] = Json::array();
  out["commonFailures"] = Json::array();
  out["latestFailures"] = Json::array();
  out["latestWarningAndErrorLogs"] = std::move(events);
  out["partialFailure"] = option_none_json();
  out["error"] = option_none_json();
  return out;
}

Json scan_server_logs(const fs::path& state_dir) { return scan_server_log_file(trace_log_path(state_dir)); }

MethodResult signal_process(const Json& params) {
  const Json* pid = find_param(params, "pid");
  // Accepts an integer held as unsigned, or as signed when not negative; fractions and text such
  // as "4242" are refused.
  const bool usable = pid && (pid->is_number_unsigned() || (pid->is_number_integer() && pid->get<std::int64_t>() >= 0));
  if (!usable) return std::unexpected(rpc_error(RpcErrorCode::invalid_params, "pid is required"));
  // Keeps the low 32 bits: 4294967297 becomes 1, and 4294967295 becomes -1 once read as signed
  // below.
  const auto low = static_cast<std::uint32_t>(pid->get<std::uint64_t>());
  const std::optional<std::string_view> signal = optional_str_param(params, "signal");
  Json out = Json::object();
  out["pid"] = static_cast<std::int32_t>(low);
  // The name is echoed unchecked; a missing or non-text signal gives SIGTERM.
  out["signal"] = std::string(signal.value_or("SIGTERM"));
  out["signaled"] = false;
  out["message"] = option_none_json();
  return out;
}

std::pair<std::uint64_t, std::uint64_t> read_telemetry_window(const Json& params) {
  // Each value falls back on its own, and a given zero is kept.
  return {optional_count_param(params, "windowMs", kDefaultWindowMs),
          optional_count_param(params, "bucketMs", kDefaultBucketMs)};
}

void add_diagnostics_hook(MethodHooks& hooks) {
  // The parameters are taken by value so that the coroutine frame owns them across the suspension.
  // The lambda captures nothing, so the coroutine does not depend on the closure's lifetime.
  hooks.diagnostics_method = [](std::shared_ptr<AppState> state, std::string method,
                                Json params) -> boost::asio::awaitable<MethodResult> {
    if (method == "server.signalProcess") co_return signal_process(params);
    if (method != "server.getTraceDiagnostics") co_return std::unexpected(RpcError::unknown_method(method));
    // The job gets its own copy of the path and does not touch `state` from the pool's thread.
    fs::path state_dir = state->config.state_dir;
    auto job = [state_dir = std::move(state_dir)] { return scan_server_logs(state_dir); };
    Json result = co_await support::async::run_blocking(std::move(job));
    co_return result;
  };
}

}  // namespace kavri::server::methods
