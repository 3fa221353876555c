// One GET from the release feed into memory. Blocking: it runs inside the update task on the blocking pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kavri/host/update_error.hpp"

namespace kavri::host {

struct FetchLimits {
  std::size_t body_cap = std::size_t{512} * 1024 * 1024;
  // A feed that stops answering must not hold a pool thread forever: no connection within this time, or
  // less than `low_speed_bytes` a second for `low_speed_time`, ends the download.
  std::chrono::seconds connect_limit{30};
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{60};
  // The certificates to trust instead of the system's (tests with their own authority).
  std::optional<std::filesystem::path> ca_file;
};

// The body, or `HttpFailure` with the address and the client's text (transport, TLS, a status of 400 or
// above, a body past the cap).
std::expected<std::string, HostUpdateError> fetch_release_bytes(const std::string& url, const FetchLimits& limits = {});

}  // namespace kavri::host
