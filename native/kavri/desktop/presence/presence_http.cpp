// The presence service's requests over libcurl.
#include <curl/curl.h>

#include <mutex>

#include "kavri/desktop/presence/presence_daemon.hpp"

namespace kavri::desktop::presence {

namespace {

// libcurl's data has no terminating zero, hence the explicit length. Returning anything but the
// full byte count would make it abort the transfer.
std::size_t append_presence_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

// Blocks the calling thread until the transfer ends or `limit` passes. Transport errors, statuses
// from 400 up and bodies that do not parse all give nothing.
std::optional<support::Json> fetch_presence_json(const std::string& url, std::chrono::milliseconds limit) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* handle = curl_easy_init();
  if (!handle) return std::nullopt;
  std::string body;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_presence_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  // Must be read before the cleanup frees the handle.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(handle);
  if (code != CURLE_OK || status >= 400) return std::nullopt;
  auto parsed = support::parse_json(body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace kavri::desktop::presence
