// server.getProcessDiagnostics: a flat listing of the server's process tree from one fresh sample, in the
// sample's order, with each process's status, CPU, memory and run time, and totals over the tree.
#pragma once

#include <cstdint>
#include <string>

#include "kavri/server/telemetry/sampler.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::telemetry {

// "MM:SS" below one hour, else "HH:MM:SS" (hours may take more digits).
std::string elapsed_text(std::uint64_t run_time_ms);

// The answer built from a sample's snapshot object (any members may be missing or malformed).
support::Json process_diagnostics_json(const support::Json& sample, std::uint32_t server_pid);

// A fresh sample reshaped; a failed sample answers `internal`.
support::async::Awaitable<TelemetrySampleResult> read_process_diagnostics(TelemetrySampler sampler);

}  // namespace kavri::server::telemetry
