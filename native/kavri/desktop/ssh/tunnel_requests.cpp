/*
 * Checks that a base URL points at this machine, builds one of four fixed routes on it and sends a
 * single HTTP request there with a curl handle made for that call. The result is the parsed JSON
 * body or a text whose prefix tells how far the exchange got. `send_tunnel_request` takes its base
 * as given, so the base must already have come through `require_loopback_base_url`. The two curl
 * callbacks report through one `Exchange` on the caller's stack, and its flags choose the error
 * text once the transfer has ended.
 */
#include "kavri/desktop/ssh/tunnel_requests.hpp"

#include <curl/curl.h>

#include <memory>

namespace kavri::desktop::ssh {

using support::Json;

std::expected<support::ParsedUrl, std::string> require_loopback_base_url(std::string_view text) {
  auto url = support::parse_url_checked(text);
  if (!url) return std::unexpected(url.error());
  // A URL without a host becomes an empty text here and so fails the comparison below. Brackets
  // are stripped so that "[::1]" compares as "::1".
  std::string_view host = url->host ? std::string_view(*url->host) : std::string_view();
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  if (host != "localhost" && host != "127.0.0.1" && host != "::1")
    return std::unexpected(std::string("SSH desktop bridge only supports loopback forwarded URLs."));
  return std::move(*url);
}

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // The cast matters for bytes above 127: a negative `char` shifted right would index before the
    // start of `kHex`. For example 0xC3 gives digits 12 and 3, so "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!()*-._~").find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string bearer_session_form(std::string_view credential) {
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"grant_type", "urn:ietf:params:oauth:grant-type:token-exchange"},
      {"subject_token", credential},
      {"subject_token_type", "urn:zq:params:oauth:token-type:environment-bootstrap"},
      {"client_label", "KavriCode desktop over SSH"},
  };
  std::string body;
  for (const auto& [name, value] : fields) {
    // After the first pair the body holds at least a name and "=", so a field with no value still
    // gets its separator.
    if (!body.empty()) body += '&';
    body += form_urlencode(name) + "=" + form_urlencode(value);
  }
  return body;
}

std::string tunnel_route_url(const support::ParsedUrl& base, TunnelRoute route) {
  // Works on a copy: scheme, user information, host and port survive, while path, query and
  // fragment of the base are replaced or dropped.
  support::ParsedUrl url = base;
  url.opaque_path = false;
  url.query.reset();
  url.fragment.reset();
  switch (route) {
    case TunnelRoute::descriptor: url.path = {".well-known", "kavricode", "environment"}; break;
    case TunnelRoute::bearer_session: url.path = {"oauth", "token"}; break;
    case TunnelRoute::session_state: url.path = {"api", "auth", "session"}; break;
    case TunnelRoute::websocket_ticket: url.path = {"api", "auth", "websocket-ticket"}; break;
  }
  return support::serialize_url(url);
}

namespace {

// State the callbacks leave for `send_tunnel_request`. `head_done` separates a failed connection
// from a response that broke off later, and `too_large` tells our own abort from other write
// errors.
struct Exchange {
  std::string body;
  bool head_done = false;
  bool too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  // curl hands over one complete header line per call, and the blank line ends the response head.
  if (line == "\r\n" || line == "\n") exchange->head_done = true;
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->head_done = true;
  // Tested before appending, so the buffer stays within the limit. Returning fewer bytes than were
  // offered makes curl abort the transfer with an error.
  if (exchange->body.size() + size * count > kTunnelBodyLimit) {
    exchange->too_large = true;
    return 0;
  }
  exchange->body.append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::expected<Json, std::string> send_tunnel_request(const support::ParsedUrl& base, TunnelRoute route,
                                                     const std::string& value, std::chrono::milliseconds timeout) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("could not set up the HTTP client"));
  const std::string url = tunnel_route_url(base, route);
  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& header) {
    // `release()` gives up ownership first because append returns the same head for an existing
    // list; otherwise `reset` would free the list it is about to hold. A null list starts a new
    // one.
    headers.reset(curl_slist_append(headers.release(), header.c_str()));
  };
  // curl keeps only a pointer to the post data, so the form must live outside the switch until the
  // transfer is over.
  std::string form;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // Covers the whole transfer, connecting included. curl reads 0 as no limit.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Statuses from 400 up end as `CURLE_HTTP_RETURNED_ERROR`. Redirects are not followed, so a 3xx
  // body goes to the JSON parser like that of a 200.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  switch (route) {
    case TunnelRoute::descriptor:
    case TunnelRoute::session_state: curl_easy_setopt(c, CURLOPT_HTTPGET, 1L); break;
    case TunnelRoute::bearer_session:
      form = bearer_session_form(value);
      add_header("Content-Type: application/x-www-form-urlencoded");
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
      break;
    case TunnelRoute::websocket_ticket:
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
      break;
  }
  if (route == TunnelRoute::session_state || route == TunnelRoute::websocket_ticket)
    add_header("Authorization: Bearer " + value);
  // curl would add "Expect: 100-continue" to larger posts; the server answers without it.
  if (route == TunnelRoute::bearer_session || route == TunnelRoute::websocket_ticket) add_header("Expect:");
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  Exchange exchange;
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode done = curl_easy_perform(c);
  // curl does not fill the buffer for every failure, hence the generic text as fallback.
  const std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(done));
  if (done == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return std::unexpected("http status: " + std::to_string(status));
  }
  // Order matters from here: a failure before the head ended is a transport error, while one after
  // it, even a timeout, counts as an unreadable body and gets "json: ". The size check precedes
  // the general case so that the message names the limit.
  if (done != CURLE_OK && !exchange.head_done)
    return std::unexpected(done == CURLE_OPERATION_TIMEDOUT ? std::string("timeout: global") : text);
  if (exchange.too_large)
    return std::unexpected("json: the body is larger than " + std::to_string(kTunnelBodyLimit) + " bytes");
  if (done != CURLE_OK) return std::unexpected("json: " + text);
  auto value = support::parse_json(exchange.body);
  if (!value) return std::unexpected("json: " + value.error().to_string());
  return std::move(*value);
}

}  // namespace kavri::desktop::ssh
