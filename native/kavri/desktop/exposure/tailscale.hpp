// Tailscale Serve through the `tailscale` command-line program: the command lines, how a failure becomes a
// message, and the two runs made (serve on/off and status --json), each ended after ten seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop::exposure {

inline constexpr std::chrono::seconds kTailscaleLimit{10};
inline constexpr std::string_view kTailscaleTimeout = "tailscale did not answer within 10 s";

struct TailscaleOutput {
  int exit_code = 0;  // a signal counts as non-zero
  std::string out;
  std::string err;
};
// Runs `tailscale` (looked up on PATH) with the arguments, no input, both outputs captured, in its own
// process group; the error is "could not run tailscale: …" or the ten-second limit's text.
support::Result<TailscaleOutput> run_tailscale(const std::vector<std::string>& args,
                                               std::chrono::milliseconds limit = kTailscaleLimit);

struct TailscaleServeInput {
  bool enabled = false;                 // only a JSON true switches on
  std::optional<std::uint16_t> port;    // an integer 0..65535, else the stored port
};
TailscaleServeInput read_tailscale_serve_input(const support::Json& input);

std::vector<std::string> tailscale_serve_args(bool enabled, std::uint16_t port, std::uint16_t local_port);

// The message of a failed serve run from its standard error.
std::string tailscale_failure_message(std::string_view stderr_bytes);

// `Self.DNSName` of a `status --json` answer without its final dots; nothing when absent or blank.
std::optional<std::string> dns_name_from_status(std::string_view status_json);

}  // namespace kavri::desktop::exposure
