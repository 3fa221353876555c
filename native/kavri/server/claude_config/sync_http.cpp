#include "kavri/server/claude_config/sync_http.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <string_view>

#include "kavri/support/ascii.hpp"
#include "kavri/support/http/curl_easy.hpp"

namespace kavri::server::claude_config {

namespace {


struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{support::ascii_lower(*scheme), support::ascii_lower(*host), *port};
}

struct Transfer {
  ServiceAnswer answer;
  std::size_t cap = 0;
  std::string_view upload;
  std::size_t sent = 0;
};

std::string_view service_header_value(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return support::trim_blanks(text);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t.answer.over_cap || t.answer.body.size() + n > t.cap) {
    t.answer.over_cap = true;
    t.answer.body.clear();
    return n;  // read on and drop: a body over the cap is the caller's to judge
  }
  t.answer.body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t.answer.config_version.reset();
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos &&
      support::ascii_lower(service_header_value(line.substr(0, colon))) == "x-config-version")
    t.answer.config_version = std::string(service_header_value(line.substr(colon + 1)));
  return n;
}

std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = std::min(size * count, t.upload.size() - t.sent);
  std::copy_n(t.upload.data() + t.sent, n, buffer);
  t.sent += n;
  return n;
}

// One exchange, no redirect followed; the redirect's target (resolved) in `location`.
support::Result<ServiceAnswer> service_exchange(const ServiceRequest& request, const std::string& url,
                                        std::chrono::milliseconds limit, std::string& location) {
  CURL* curl = curl_easy_init();
  if (!curl) return support::fail("could not start an HTTP request");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> owned(curl, &curl_easy_cleanup);
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned_headers(headers, &curl_slist_free_all);
  Transfer t;
  t.cap = request.body_cap;
  t.upload = request.body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_upload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &t);
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(limit.count(), 1)));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) return support::fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.answer.status);
  char* redirect = nullptr;
  location.clear();
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) location = redirect;
  return std::move(t.answer);
}

}  // namespace

bool service_url_allowed(const std::string& url) {
  auto origin = origin_of(url);
  if (!origin) return false;
  if (origin->scheme == "https") return true;
  return origin->scheme == "http" &&
         (origin->host == "127.0.0.1" || origin->host == "[::1]" || origin->host == "::1" || origin->host == "localhost");
}

support::Result<ServiceAnswer> service_request(const ServiceRequest& request) {
  support::http::curl_global_once();
  const auto origin = origin_of(request.url);
  if (!origin || !service_url_allowed(request.url))
    return support::fail("the account service's address must use https: " + request.url);
  const auto deadline = std::chrono::steady_clock::now() + request.limit;
  std::string url = request.url;
  for (int hops = 0;; ++hops) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return support::fail("the request to the account service timed out");
    std::string location;
    auto answer = service_exchange(request, url, left, location);
    if (!answer) return answer;
    if (answer->status < 300 || answer->status >= 400 || location.empty()) return answer;
    if (origin_of(location) != origin) return support::fail("the account service redirected to another address");
    if (hops + 1 >= kServiceRedirectLimit) return support::fail("the account service redirected too many times");
    url = std::move(location);
  }
}

std::optional<std::uint64_t> parse_config_version(const std::optional<std::string>& header) {
  if (!header || header->empty()) return std::nullopt;
  std::string_view text = *header;
  for (char c : text)
    if (c < 0x21 || c > 0x7e) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace kavri::server::claude_config
