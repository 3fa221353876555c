// The requests of the settings sync and the status-line download to the account service: a fresh client
// per request with one time limit for the whole exchange. The service's address is configuration, so the
// client checks where the request may go: https only (plain http only to this machine's loopback, for a
// local stand-in), and a redirect is followed only to the same scheme, host and port, so the bearer token and
// a downloaded program never come from or go to anywhere else. Blocking.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/support/error.hpp"

namespace kavri::server::claude_config {

struct ServiceRequest {
  std::string method = "GET";  // GET or PUT
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // PUT only
  std::chrono::milliseconds limit{20000};
  std::size_t body_cap = 10 * 1024 * 1024;
};

struct ServiceAnswer {
  long status = 0;
  std::string body;
  bool over_cap = false;  // the body was longer than the cap (and `body` is empty)
  std::optional<std::string> config_version;  // the "x-config-version" header as sent
};

// How many same-origin redirects are followed before the request fails.
inline constexpr int kServiceRedirectLimit = 5;

// Whether a request may go to `url`: https, or http to 127.0.0.1, ::1 or localhost.
bool service_url_allowed(const std::string& url);

// The answer (every status), or the client's description of what failed.
support::Result<ServiceAnswer> service_request(const ServiceRequest& request);

// An unsigned decimal of visible ASCII (a leading "+" allowed), else none.
std::optional<std::uint64_t> parse_config_version(const std::optional<std::string>& header);

}  // namespace kavri::server::claude_config
