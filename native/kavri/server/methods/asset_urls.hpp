// Short-lived signed URLs for files the interface shows through plain image URLs, which cannot carry a bearer
// token: `assets.createUrl` signs a resource into "/api/assets/{token}", and the asset routes serve a valid,
// unexpired token without any other credential. Three kinds of file are signed: a stored chat attachment
// (while its thread lives), a file of a thread's workspace, and a project's favicon (only of a directory
// that is a project of this server, checked again when it is served).
//
// Token: P "." S, where P is the compact payload JSON (members in byte order: {"exp":..,"id":..,
// "k":"attachment"}, {"exp":..,"k":"workspace-file","path":..,"thread":..} or {"cwd":..,"exp":..,
// "k":"project-favicon","path":..}, each with "sid": the session id when a paired client asked for it, so
// that its URLs stop working once that session is revoked) in unpadded base64url and S the first 16 bytes of
// HMAC-SHA256(asset key, P) in lower-case hex. The asset key is a
// random key of its own, kept in the state directory (never the owner's token, which a signature must not
// put at risk), so tokens outlive restarts and all die when the key file is removed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/routes/http_request.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::methods {

inline constexpr std::int64_t kAssetUrlLifetimeMs = 3'600'000;
// Favicon URLs expire one hour after the start of the current half hour, so that every call within a half
// hour answers the same URL and the browser can keep the image.
inline constexpr std::int64_t kFaviconPeriodMs = 1'800'000;
inline constexpr std::string_view kMissingFaviconUrl = "/api/assets/project-favicon-missing";

// The asset key of the server in `state_dir`: `secrets/asset-url-key` (0600), made with 32 random bytes
// when missing; a fresh key of this process's own when the file can be neither read nor written.
std::string load_asset_url_key(const std::filesystem::path& state_dir);

// The handler of `assets.createUrl`: {relativeUrl, expiresAt} for `resource`, or the refusal
// (`invalid_params` with its text; `rejected` for a favicon `cwd` that is no project directory). Its file
// work (the favicon search and read) runs on the blocking pool. A session caller's URL carries its session.
support::async::Awaitable<std::expected<support::Json, RpcError>> create_asset_url(std::shared_ptr<AppState> state,
                                                                                   support::Json resource,
                                                                                   CallerPrincipal caller = nullptr);

// The same at a given time (Unix milliseconds), on the calling thread, for the session `session_id` (none:
// the owner, or the server itself). Blocking.
std::expected<support::Json, RpcError> create_asset_url_at(const AppState& state, const support::Json& resource,
                                                           std::int64_t now_ms,
                                                           std::optional<std::string> session_id = std::nullopt);

// GET /api/assets/{token} and GET /api/assets/{token}/{name} (the name is not read): the file, or a bare
// status (404 malformed, unknown or of a deleted thread, 403 bad signature or a workspace path that leads
// out or names nothing, 400 bad payload, 410 expired or of a session no longer active). Blocking: runs on the listener's blocking pool.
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
