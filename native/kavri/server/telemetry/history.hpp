// The bucketed history of the server's process tree over a recent window, rebuilt on every request from the
// samples the sampler keeps (at most one hour).
#pragma once

#include <cstdint>
#include <vector>

#include "kavri/server/telemetry/resource_records.hpp"
#include "kavri/server/telemetry/sampler.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::telemetry {

struct SamplerState;

// server.getResourceTelemetryHistory or server.getProcessResourceHistory.
enum class HistoryVariant : unsigned char { resource_telemetry, server_process };

inline constexpr std::size_t kTopProcessLimit = 25;

// One process's summary over the window and the two numbers it is ranked by.
struct RankedProcessSummary {
  std::uint64_t cpu_time_ms = 0;
  std::uint64_t peak_resident_bytes = 0;
  support::Json summary;
};

// `entries` are one process key's per-sample summaries (at least one), in any order.
RankedProcessSummary summarize_process_window(HistoryVariant variant, std::uint32_t server_pid,
                                              std::vector<ProcessResourceSummary> entries);

// The answer object, under the caller's "telemetry" lock.
support::Json build_resource_history(const SamplerState& state, std::uint64_t window_ms, std::uint64_t bucket_ms,
                                     HistoryVariant variant);

// The methods: the cached sample first (a fresh one when there is none), then the build on the blocking pool.
// A failed sample or build answers `internal`.
support::async::Awaitable<TelemetrySampleResult> read_telemetry_history(TelemetrySampler sampler,
                                                                        std::uint64_t window_ms,
                                                                        std::uint64_t bucket_ms);
support::async::Awaitable<TelemetrySampleResult> read_process_telemetry_history(TelemetrySampler sampler,
                                                                                std::uint64_t window_ms,
                                                                                std::uint64_t bucket_ms);

// The `startTimeMs` of a process key: the text after the first colon (up to a next one) as an unsigned
// decimal with an optional "+", else 0.
std::uint64_t key_start_time_ms(std::string_view key);

}  // namespace kavri::server::telemetry
