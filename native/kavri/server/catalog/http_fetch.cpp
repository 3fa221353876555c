#include "kavri/server/catalog/http_fetch.hpp"

#include <openssl/crypto.h>

#include <string_view>

#include "kavri/support/ascii.hpp"
#include "kavri/support/http/curl_easy.hpp"

namespace kavri::server::catalog {

namespace {

// Fetches (model lists, update checks) run on pool threads that can still be in a TLS handshake when the process
// exits; OpenSSL's own exit handler would then free its tables under them and crash the exit. The system reclaims
// everything at exit anyway. Only the first initialisation decides, so this one is made before main runs.
const bool http_fetch_openssl_kept_through_exit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

struct FetchTransfer {
  HttpAnswer answer;
  std::size_t cap = 0;
  bool over_cap = false;
};

// A header line's text without its line end and the blanks around it.
std::string_view header_text(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return support::trim_blanks(text);
}

std::size_t fetch_on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<FetchTransfer*>(user);
  const std::size_t n = size * count;
  if (t.answer.body.size() + n > t.cap) {
    t.over_cap = true;
    return 0;  // ends the transfer with a write error
  }
  t.answer.body.append(data, n);
  return n;
}

std::size_t fetch_on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<FetchTransfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t.answer.etag.reset();  // a new header block (an interim answer came first)
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  if (support::ascii_lower(header_text(line.substr(0, colon))) == "etag")
    t.answer.etag = std::string(header_text(line.substr(colon + 1)));
  return n;
}

}  // namespace

support::Result<HttpAnswer> http_fetch(const HttpFetch& request) {
  support::http::CurlEasy handle;
  if (!handle.curl) return support::fail("could not start an HTTP request");
  for (const auto& [name, value] : request.headers)
    handle.add_header(name + ": " + value);
  FetchTransfer t;
  t.cap = request.body_cap;
  CURL* curl = handle.curl;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  if (handle.headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limit.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, fetch_on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, fetch_on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(curl);
  if (t.over_cap) return support::fail("the answer's body exceeds " + std::to_string(request.body_cap) + " bytes");
  if (code != CURLE_OK) return support::fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.answer.status);
  return std::move(t.answer);
}

}  // namespace kavri::server::catalog
