// Short-lived signed URLs for files the interface shows through plain image URLs, which cannot carry a bearer
// token: `assets.createUrl` signs a resource into "/api/assets/{token}", and the asset routes serve a valid,
// unexpired token without any other credential. Only stored chat attachments are signed so far, and only
// while their thread lives.
//
// Token: P "." S, where P is the compact payload JSON ({"exp":..,"id":..,"k":"attachment"}) in unpadded
// base64url and S the first 16 bytes of HMAC-SHA256(asset key, P) in lower-case hex. The asset key is a
// random key of its own, kept in the state directory (never the owner's token, which a signature must not
// put at risk), so tokens outlive restarts and all die when the key file is removed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/routes/http_request.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::methods {

inline constexpr std::int64_t kAssetUrlLifetimeMs = 3'600'000;

// The asset key of the server in `state_dir`: `secrets/asset-url-key` (0600), made with 32 random bytes
// when missing; a fresh key of this process's own when the file can be neither read nor written.
std::string load_asset_url_key(const std::filesystem::path& state_dir);

// The handler of `assets.createUrl`: {relativeUrl, expiresAt} for `resource`, or the refusal's text.
std::expected<support::Json, std::string> create_asset_url(const AppState& state, const support::Json& resource);

// The same at a given time (Unix milliseconds), for tests.
std::expected<support::Json, std::string> create_asset_url_at(const AppState& state, const support::Json& resource,
                                                              std::int64_t now_ms);

// GET /api/assets/{token} and GET /api/assets/{token}/{name} (the name is not read): the file, or a bare
// status (404 malformed, unknown or of a deleted thread, 403 bad signature, 400 bad payload, 410 expired).
routes::HttpResponse handle_get_asset(AppState& state, const routes::HttpRequest& request);
routes::HttpResponse serve_asset_token(const AppState& state, std::string_view token, std::int64_t now_ms);

// The token of a payload: its compact JSON text in unpadded base64url, ".", and the signature of that text.
std::string make_asset_token(std::string_view key, const support::Json& payload);

// 32 lower-case hex digits: the first 16 bytes of HMAC-SHA256(key, payload).
std::string sign_asset_payload(std::string_view key, std::string_view payload);

// The content type of a file by the lower-cased extension of its last component.
std::string content_type_for_path(const std::filesystem::path& path);

// The stored file of `id` in `dir`: the first listed entry whose stem equals the id. An id that is not a plain
// name (a separator, "..", ":" or NUL in it, or empty) finds nothing; the id is never joined to a path.
std::optional<std::filesystem::path> find_attachment_file(const std::filesystem::path& dir, std::string_view id);

// Where the server keeps stored attachments.
std::filesystem::path attachments_dir_of(const AppState& state);

}  // namespace kavri::server::methods
