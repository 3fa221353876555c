// The read-only snapshots of the read model served over HTTP: the shell (every live project and thread)
// and one whole thread, as compact JSON, gzip-compressed when large and the client accepts it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavri/contracts/orchestration/shell.hpp"
#include "kavri/server/routes/http_request.hpp"
#include "kavri/server/runtime/runtime.hpp"

namespace kavri::server::routes {

// Bodies shorter than this are sent plain: compressing them saves too little.
inline constexpr std::size_t kGzipMinimumBytes = 1024;

// True when some value of `accept-encoding` names gzip: a comma-separated piece starting with "gzip"
// (letter case counting; any quality after it is not read). Values with bytes outside visible ASCII and
// tab are skipped.
bool accepts_gzip(const auth::Headers& headers);

// One gzip member (no name, comment or extra field, modification time zero) at the fastest deflate level;
// nothing when the compressor fails.
std::optional<std::string> gzip_compress(std::string_view data);

// The 200 answer for an encoded snapshot: no-store, `vary: Accept-Encoding`, compressed when the JSON is
// at least kGzipMinimumBytes long and the client accepts gzip.
HttpResponse snapshot_json_response(const auth::Headers& request_headers, std::string json);

// 404 EnvironmentResourceNotFoundError with reason "thread_not_found" and a fresh trace id.
HttpResponse thread_not_found_response();

}  // namespace kavri::server::routes
