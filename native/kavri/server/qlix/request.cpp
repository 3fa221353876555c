#include "kavri/server/qlix/request.hpp"

#include <curl/curl.h>

#include <array>

#include "kavri/support/ascii.hpp"
#include "kavri/support/http/curl_easy.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

constexpr int kMaxRedirects = 10;

std::size_t pool_on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct Hop {
  long status = 0;
  std::string body;
  std::optional<std::string> location;  // the absolute address of a redirect
};

enum class Verb : unsigned char { get, del, put, patch, post };

Verb verb_of(std::string_view method) {
  if (method == "GET") return Verb::get;
  if (method == "DELETE") return Verb::del;
  if (method == "PUT") return Verb::put;
  if (method == "PATCH") return Verb::patch;
  return Verb::post;
}

bool sends_body(Verb verb) { return verb != Verb::get && verb != Verb::del; }

std::expected<Hop, std::string> perform_hop(Verb verb, const std::string& url, const std::string* authorization,
                                            const std::string& content_type, const std::string& body,
                                            std::chrono::milliseconds limit) {
  support::http::CurlEasy handle;
  if (!handle.curl) return std::unexpected(std::string("could not start an HTTP request"));
  CURL* curl = handle.curl;
  if (authorization) handle.add_header(*authorization);
  if (sends_body(verb)) handle.add_header("Content-Type: " + content_type);
  // libcurl would otherwise add "Expect: 100-continue" to larger bodies and wait for it.
  handle.add_header("Expect:");
  Hop hop;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers);
  switch (verb) {
    case Verb::get:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
    case Verb::del:
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case Verb::put:
    case Verb::patch:
    case Verb::post:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      if (verb == Verb::put) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
      if (verb == Verb::patch) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
      break;
  }
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, limit.count())));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, pool_on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop.body);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &hop.status);
  if (hop.status >= 300 && hop.status < 400) {
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) hop.location = location;
  }
  return hop;
}

Json body_value(const std::string& body) {
  if (body.empty()) return nullptr;
  auto parsed = support::parse_json(body);
  return parsed ? std::move(*parsed) : Json(nullptr);
}

bool is_loopback_host(std::string_view host) {
  if (support::ascii_lower(host) == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 in dotted decimal
  int parts = 0;
  std::size_t start = 0;
  std::string_view first;
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    if (part.empty() || part.size() > 3) return false;
    for (const char c : part)
      if (c < '0' || c > '9') return false;
    if (std::stoi(std::string(part)) > 255) return false;
    if (parts == 0) first = part;
    ++parts;
    start = dot + 1;
  }
  return parts == 4 && first == "127";
}

// One exchange with its redirects; `authorization` goes to the first address only.
std::expected<Hop, std::string> exchange(Verb verb, const std::string& url, const std::string* authorization,
                                         const std::string& content_type, std::string text,
                                         std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string at = url;
  Hop hop;
  for (int redirects = 0;; ++redirects) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected("Operation timed out after " + std::to_string(limit.count()) + " milliseconds");
    // The bearer goes to the pool server only, never on to where it redirects.
    auto done = perform_hop(verb, at, redirects == 0 ? authorization : nullptr, content_type, text, left);
    if (!done) return std::unexpected(std::move(done).error());
    hop = std::move(*done);
    if (!hop.location || redirects == kMaxRedirects) break;
    if (hop.status == 303 || ((hop.status == 301 || hop.status == 302) && verb == Verb::post)) {
      verb = Verb::get;
      text.clear();
    }
    at = *hop.location;
  }
  return hop;
}

}  // namespace

QlixAnswer qlix_json_request(std::string_view method, const std::string& url, std::string_view token,
                             const std::optional<Json>& body, std::chrono::milliseconds limit) {
  const Verb verb = verb_of(method);
  std::string text = sends_body(verb) && body ? support::to_json_text(*body) : std::string();
  const std::string authorization = "Authorization: Bearer " + std::string(token);
  auto done = exchange(verb, url, &authorization, "application/json", std::move(text), limit);
  if (!done) return std::unexpected(std::move(done).error());
  const Hop& hop = *done;
  Json answer = body_value(hop.body);
  if (hop.status >= 400) {
    if (answer.is_object()) {
      if (const Json* error = support::find_member(answer, "error")) {
        if (error->is_string()) return std::unexpected(error->get<std::string>());
        if (error->is_object())
          if (const Json* message = support::find_member(*error, "message"); message && message->is_string())
            return std::unexpected(message->get<std::string>());
      }
    }
    return std::unexpected("HTTP " + std::to_string(hop.status));
  }
  if (answer.is_object()) {
    const Json* ok = support::find_member(answer, "ok");
    if (ok && ok->is_boolean() && !ok->get<bool>()) {
      const Json* error = support::find_member(answer, "error");
      return std::unexpected(error && error->is_string() ? error->get<std::string>() : std::string("request refused"));
    }
  }
  return answer;
}

std::expected<PlainAnswer, std::string> post_without_bearer(const std::string& url, std::string_view content_type,
                                                            std::string body, std::chrono::milliseconds limit) {
  auto done = exchange(Verb::post, url, nullptr, std::string(content_type), std::move(body), limit);
  if (!done) return std::unexpected(std::move(done).error());
  return PlainAnswer{done->status, std::move(done->body)};
}

QlixAnswer qlix_get(std::string_view server, std::string_view path, std::string_view token,
                    std::chrono::milliseconds limit) {
  return qlix_json_request("GET", std::string(server) + std::string(path), token, std::nullopt, limit);
}

const Json& unwrapped_view(const Json& answer) {
  if (answer.is_object()) {
    const auto ok = answer.find("ok");
    const auto data = answer.find("data");
    if (ok != answer.end() && ok->is_boolean() && ok->get<bool>() && data != answer.end()) return *data;
  }
  return answer;
}

Json unwrap_qlix_envelope(Json answer) {
  const Json& view = unwrapped_view(answer);
  if (&view == &answer) return answer;
  return Json(view);
}

std::expected<std::string, std::string> fetch_qlix_usage_token(const QlixConfig& config,
                                                              std::chrono::milliseconds limit) {
  const auto answer = qlix_get(config.server, "/usage-token", config.token, limit);
  if (answer) {
    const Json& payload = unwrapped_view(*answer);
    if (payload.is_object())
      if (const Json* token = support::find_member(payload, "usage_token"); token && token->is_string()) {
        const auto trimmed = support::trim_unicode_white_space(token->get_ref<const std::string&>());
        if (!trimmed.empty()) return std::string(trimmed);
      }
  }
  return std::unexpected(std::string("token-missing"));
}

Json qlix_unavailable_snapshot(std::string_view reason) {
  return Json{{"reason", std::string(reason)}, {"status", "unavailable"}, {"version", 1}};
}

std::string encode_path_segment(std::string_view value) {
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@";
  const bool dots_only = !value.empty() && value.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       kKept.find(c) != std::string_view::npos;
    if (plain && !dots_only) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

bool qlix_server_allowed(std::string_view server) {
  CURLU* url = curl_url();
  if (!url) return false;
  bool allowed = false;
  if (curl_url_set(url, CURLUPART_URL, std::string(server).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      const std::string s = support::ascii_lower(scheme);
      allowed = s == "https" || (s == "http" && is_loopback_host(host));
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(url);
  return allowed;
}

}  // namespace kavri::server::qlix
