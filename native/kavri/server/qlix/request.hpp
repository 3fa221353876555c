// The one way this environment talks to the account pool server: a blocking JSON request with a bearer token
// over a fresh libcurl client, the pool's answer envelope {"ok","data","error"}, and the small operations on
// top of it. Every request is bounded as a whole (15 s by default); nothing is cached or retried.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/qlix/link_file.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::qlix {

inline constexpr std::chrono::milliseconds kQlixRequestLimit{15000};

// A request's value, or its one human-readable failure text (no status code).
using QlixAnswer = std::expected<support::Json, std::string>;

// "GET" and "DELETE" send no body (a given one is dropped); "PUT" and "PATCH" send one; any other text is a
// POST. Bodies are compact JSON with the keys in byte order and come with Content-Type application/json
// (an empty body when none is given). Redirects are followed up to 10 times without the Authorization
// header. Fails with the client's text when no answer came, with the answer's "error" text, its
// "error"."message" or "HTTP {status}" for a status of 400 or more, and with "error" or "request refused"
// for an answer whose "ok" is false. An empty or non-JSON body reads as null.
QlixAnswer qlix_json_request(std::string_view method, const std::string& url, std::string_view token,
                             const std::optional<support::Json>& body = std::nullopt,
                             std::chrono::milliseconds limit = kQlixRequestLimit);

// A POST of `body` with its Content-Type and no Authorization header, under the client settings above (fresh
// client, the limit for the whole exchange, redirects followed); the status and body as they came, whatever
// the status. Fails with the client's text when no answer came. For sign-in services, not the pool server.
struct PlainAnswer {
  long status = 0;
  std::string body;
};
std::expected<PlainAnswer, std::string> post_without_bearer(const std::string& url, std::string_view content_type,
                                                            std::string body,
                                                            std::chrono::milliseconds limit = kQlixRequestLimit);

// A GET of `server` + `path` (the path begins with "/"); the answer is not unwrapped.
QlixAnswer qlix_get(std::string_view server, std::string_view path, std::string_view token,
                    std::chrono::milliseconds limit = kQlixRequestLimit);

// "data" of an object whose "ok" is true and that has "data" (null included); else the whole answer.
support::Json unwrap_qlix_envelope(support::Json answer);
const support::Json& unwrapped_view(const support::Json& answer);

// The usage token (trimmed) from GET /usage-token with the link's token, or "token-missing".
std::expected<std::string, std::string> fetch_qlix_usage_token(const QlixConfig& config,
                                                              std::chrono::milliseconds limit = kQlixRequestLimit);

// {"reason": reason, "status": "unavailable", "version": 1}
support::Json qlix_unavailable_snapshot(std::string_view reason);

// One path segment: unreserved characters and the sub-delimiters, ":" and "@" stay, everything else is
// percent-encoded; a segment of dots alone is encoded whole, so it can never step up the path.
std::string encode_path_segment(std::string_view value);

// Whether the master token may go to `server`: https, or http to a loopback host (127.0.0.0/8, ::1,
// localhost).
bool qlix_server_allowed(std::string_view server);
inline constexpr std::string_view kServerMustUseHttps = "the pool server must use https";

}  // namespace kavri::server::qlix
