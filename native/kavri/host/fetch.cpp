/*
 * Downloads one URL into memory with libcurl's easy interface and reports a failed transfer as an
 * `HttpFailure`. The write callback gathers the body in a `Sink` on the caller's stack and stops
 * the transfer once the cap would be passed. Handle, sink and error buffer belong to a single
 * call, so two downloads share nothing here.
 */
#include "kavri/host/fetch.hpp"

#include <curl/curl.h>

#include <memory>

namespace kavri::host {

namespace {

struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool over_cap = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Subtracting cannot wrap, because the body never grows past `cap`. With a cap of 10 and 8 bytes
  // held, 2 more fit and 3 end the transfer.
  if (n > sink->cap - sink->body.size()) {
    sink->over_cap = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

std::expected<std::string, HostUpdateError> fetch_release_bytes(const std::string& url, const FetchLimits& limits) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected(HttpFailure{url, "could not start the HTTP client"});
  Sink sink;
  sink.cap = limits.body_cap;
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would be unsound on one thread of
  // many.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Release storage commonly answers with a redirect to the file; what is trusted is the signature.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Without this the page sent with a 404 would come back as a successful body.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_limit.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const std::string ca_file = limits.ca_file ? limits.ca_file->string() : std::string();
  if (limits.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());

  const CURLcode code = curl_easy_perform(h);
  // A refusal by `collect` also makes curl return a write error, so the cap is tested first to
  // give the more exact message.
  if (sink.over_cap)
    return std::unexpected(HttpFailure{url, "body exceeds " + std::to_string(limits.body_cap) + " bytes"});
  if (code != CURLE_OK)
    return std::unexpected(HttpFailure{url, error[0] ? std::string(error) : std::string(curl_easy_strerror(code))});
  // A member of a local is not moved implicitly on return; without the move the whole body would
  // be copied.
  return std::move(sink.body);
}

}  // namespace kavri::host
