// libcurl's easy handle with its request header list, freed together, and the process's one libcurl set-up.
// Header-only: only the components that link libcurl include it.
#pragma once

#include <curl/curl.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace kavri::support::http {

// libcurl wants one global initialisation before any handle, and it is not safe to race.
inline void curl_global_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whether TLS verification can look certificates up in the system's certificate folder, where each is found
// by the hash of its subject, instead of reading the whole bundle into memory for every handle (about 150
// parsed certificates, a megabyte or more, and most of libcrypto's parsing code touched for one request). The
// folder holds the same anchors as the bundle; where libcurl names no folder, or it is missing, the bundle stays.
inline bool system_ca_folder_serves() {
  static const bool serves = [] {
    CURL* probe = curl_easy_init();
    if (!probe) return false;
    char* path = nullptr;
    const bool known = curl_easy_getinfo(probe, CURLINFO_CAPATH, &path) == CURLE_OK && path && *path;
    std::error_code ignored;
    const bool serves = known && std::filesystem::is_directory(path, ignored);
    curl_easy_cleanup(probe);
    return serves;
  }();
  return serves;
}

struct CurlEasy {
  CURL* curl = (curl_global_once(), curl_easy_init());
  curl_slist* headers = nullptr;

  CurlEasy() {
    if (curl && system_ca_folder_serves()) curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  }
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  ~CurlEasy() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }

  void add_header(const std::string& line) { headers = curl_slist_append(headers, line.c_str()); }
};

}  // namespace kavri::support::http
