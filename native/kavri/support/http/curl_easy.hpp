// libcurl's easy handle with its request header list, freed together, and the process's one libcurl set-up.
// Header-only: only the components that link libcurl include it.
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace kavri::support::http {

// libcurl wants one global initialisation before any handle, and it is not safe to race.
inline void curl_global_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasy {
  CURL* curl = (curl_global_once(), curl_easy_init());
  curl_slist* headers = nullptr;

  CurlEasy() = default;
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  ~CurlEasy() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }

  void add_header(const std::string& line) { headers = curl_slist_append(headers, line.c_str()); }
};

}  // namespace kavri::support::http
