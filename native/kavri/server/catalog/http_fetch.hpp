// One plain GET to an outside service (the published model catalog, the npm registry, the settings schema
// store): a fresh client per request, redirects followed only when asked, no credentials, one time limit for
// the whole exchange and a cap on the body. Every HTTP status comes back as an answer; only transport
// problems are failures. Blocking: callers run it on the blocking pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/support/error.hpp"

namespace kavri::server::catalog {

struct HttpFetch {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // added to the client's own
  std::chrono::milliseconds limit{20000};
  std::size_t body_cap = 10 * 1024 * 1024;
  // The schemes the request and any redirect may use (libcurl's list form, "https" or "http,https").
  std::string protocols = "http,https";
  // How many redirects are followed; 0 answers a redirect as it is.
  long max_redirects = 0;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
  // The value of the answer's "etag" header as sent (surrounding blanks removed); none without one.
  std::optional<std::string> etag;
};

// The answer, or the client's description of what failed (connection, time-out, a body over the cap).
support::Result<HttpAnswer> http_fetch(const HttpFetch& request);

}  // namespace kavri::server::catalog
