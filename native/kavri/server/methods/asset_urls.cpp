#include "kavri/server/methods/asset_urls.hpp"

#include "kavri/server/methods/base64.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <system_error>
#include <tuple>
#include <type_traits>

#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/asset_files.hpp"
#include "kavri/server/methods/thread_attachments.hpp"
#include "kavri/server/runtime/digest.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/project_directory.hpp"
#include "kavri/server/workspace/workspace_paths.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/random.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::methods {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssetPrefix = "/api/assets/";
constexpr std::size_t kSignatureDigits = 32;

std::int64_t wall_now_ms() { return support::default_clock().now_unix_nanos() / 1'000'000; }

// An attachment id names a file directly in the attachments folder: no separator, parent step, drive colon or NUL.
bool plain_attachment_id(std::string_view id) {
  return !id.empty() && id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
         id.find("..") == std::string_view::npos;
}

// The extension rule shared by content types and attachment stems: the text after the last "." of the name,
// none when the name has no ".", is "..", or has only a leading one.
std::optional<std::string_view> extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view name) {
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// What a token carries; `exp` is in Unix milliseconds. A token without one has expired. Which of the other
// members a kind carries: attachment `id`; workspace-file `thread` and `path`; project-favicon `cwd` and
// `path`; any kind `sid`, the paired client's session it was made for.
struct AssetTokenPayload {
  std::optional<std::string> cwd{};
  std::uint64_t exp = 0;
  std::optional<std::string> id{};
  std::string kind{};
  std::optional<std::string> path{};
  std::optional<std::string> session_id{};
  std::optional<std::string> thread{};
};

constexpr auto describe(std::type_identity<AssetTokenPayload>) {
  using T = AssetTokenPayload;
  using contracts::field;
  using contracts::Presence;
  return contracts::record_fields<T>("struct AssetTokenPayload", field("cwd", &T::cwd, Presence::Optional),
                                     field("exp", &T::exp, Presence::Defaulted),
                                     field("id", &T::id, Presence::Optional), field("k", &T::kind),
                                     field("path", &T::path, Presence::Optional),
                                     field("sid", &T::session_id, Presence::Optional),
                                     field("thread", &T::thread, Presence::Optional));
}

// The payload as a value tree (an object's members in byte order, absent ones left out), and read back,
// both from its description.
support::Json payload_value(const AssetTokenPayload& payload) { return contracts::value_tree(payload); }

std::optional<AssetTokenPayload> read_payload(const support::Json& value) {
  auto payload = contracts::read_as<AssetTokenPayload>(value);
  if (!payload) return std::nullopt;
  return std::move(*payload);
}

RpcError asset_refusal(std::string text) { return RpcError{RpcErrorCode::invalid_params, std::move(text), std::nullopt}; }

// A resource member that must be a string.
std::expected<std::string, RpcError> resource_text(const support::Json& resource, std::string_view name) {
  const support::Json* value = support::find_member(resource, name);
  if (!value || !value->is_string()) return std::unexpected(asset_refusal(std::string(name) + " is required"));
  return value->get<std::string>();
}

support::Json url_answer(std::string relative_url, std::int64_t expires_at) {
  support::Json answer = support::Json::object();
  answer["relativeUrl"] = std::move(relative_url);
  answer["expiresAt"] = expires_at;
  return answer;
}


// The root of a thread's workspace (its worktree, else its project's root), copied under the engine lock;
// nothing for a thread or project that is not in the read model or was deleted.
std::optional<std::string> workspace_root_of(const AppState& state, std::string_view thread_id) {
  if (!state.runtime.engine) return std::nullopt;
  return state.runtime.engine->with([&](const CommandEngine& engine) -> std::optional<std::string> {
    const auto& model = engine.read_model;
    for (const auto& thread : model.threads) {
      if (thread.id.view() != thread_id || thread.deleted_at) continue;
      if (thread.worktree_path && !thread.worktree_path->empty()) return *thread.worktree_path;
      for (const auto& project : model.projects)
        if (project.id == thread.project_id && !project.deleted_at) return project.workspace_root;
      return std::nullopt;
    }
    return std::nullopt;
  });
}

bool blank_text(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// Whether the attachment's thread is in the read model and not deleted.
bool of_live_thread(const AppState& state, std::string_view attachment_id) {
  if (!state.runtime.engine) return false;
  return state.runtime.engine->with(
      [&](const CommandEngine& engine) { return attachment_of_live_thread(engine.read_model, attachment_id); });
}

std::string random_key() {
  std::array<std::byte, 32> bytes{};
  if (!support::default_random().fill(bytes)) std::abort();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

routes::HttpResponse status_only(int status) {
  routes::HttpResponse response;
  response.status = status;
  return response;
}

}  // namespace

std::string sign_asset_payload(std::string_view key, std::string_view payload) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(payload.data()),
            payload.size(), mac, &length))
    std::abort();
  return lower_hex(std::span<const unsigned char>(mac, kSignatureDigits / 2));
}

std::string load_asset_url_key(const fs::path& state_dir) {
  const fs::path dir = state_dir / "secrets";
  const fs::path file = dir / "asset-url-key";
  if (auto existing = support::read_file(file); existing && existing->size() >= 32) return std::move(*existing);
  std::string key = random_key();
  if (!support::create_private_directory(dir)) return key;
  // Created exclusively: of two servers starting at once, the second reads the first one's key.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (auto other = support::read_file(file); other && other->size() >= 32) return std::move(*other);
    return key;
  }
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::close(fd);
  if (!written) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
  return key;
}

std::string make_asset_token(std::string_view key, const support::Json& payload) {
  const std::string encoded = base64url_unpadded(support::to_json_text(payload));
  return encoded + "." + sign_asset_payload(key, encoded);
}

std::string content_type_for_path(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto extension = extension_of(name);
  if (!extension || !support::process::is_valid_utf8(*extension)) return "application/octet-stream";
  std::string lower(*extension);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "png") return "image/png";
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  if (lower == "gif") return "image/gif";
  if (lower == "webp") return "image/webp";
  if (lower == "svg") return "image/svg+xml";
  if (lower == "ico") return "image/x-icon";
  if (lower == "md" || lower == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::optional<fs::path> find_attachment_file(const fs::path& dir, std::string_view id) {
  if (!plain_attachment_id(id)) return std::nullopt;
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  if (error) return std::nullopt;
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
    if (error) return std::nullopt;
    const std::string name = it->path().filename().string();
    if (stem_of(name) != id || !support::process::is_valid_utf8(name)) continue;
    // Only a regular file directly in the folder: a link could lead anywhere.
    std::error_code status_error;
    if (it->is_symlink(status_error) || !it->is_regular_file(status_error)) continue;
    return it->path();
  }
  return std::nullopt;
}

fs::path attachments_dir_of(const AppState& state) { return state.config.state_dir / "attachments"; }

namespace {

std::expected<support::Json, RpcError> create_attachment_url(const AppState& state, const support::Json& resource,
                                                             std::int64_t now_ms, std::optional<std::string> session_id) {
  auto attachment_id = resource_text(resource, "attachmentId");
  if (!attachment_id) return std::unexpected(std::move(attachment_id).error());
  // Signs only what is stored for a live thread: an id that is not a plain file name, names nothing, or
  // belongs to a deleted thread gets no URL.
  if (!find_attachment_file(attachments_dir_of(state), *attachment_id) || !of_live_thread(state, *attachment_id))
    return std::unexpected(asset_refusal("Attachment was not found."));
  const std::int64_t exp = now_ms + kAssetUrlLifetimeMs;
  AssetTokenPayload payload{.exp = static_cast<std::uint64_t>(exp),
                            .id = std::move(*attachment_id),
                            .kind = "attachment",
                            .session_id = std::move(session_id)};
  return url_answer(std::string(kAssetPrefix) + make_asset_token(state.asset_url_key, payload_value(payload)), exp);
}

// Neither the thread nor the path is looked at here: serving checks both.
std::expected<support::Json, RpcError> create_workspace_file_url(const AppState& state, const support::Json& resource,
                                                                 std::int64_t now_ms,
                                                                 std::optional<std::string> session_id) {
  auto thread = resource_text(resource, "threadId");
  if (!thread) return std::unexpected(std::move(thread).error());
  auto path = resource_text(resource, "path");
  if (!path) return std::unexpected(std::move(path).error());
  const std::int64_t exp = now_ms + kAssetUrlLifetimeMs;
  AssetTokenPayload payload{.exp = static_cast<std::uint64_t>(exp),
                            .kind = "workspace-file",
                            .path = std::move(*path),
                            .session_id = std::move(session_id),
                            .thread = std::move(*thread)};
  return url_answer(std::string(kAssetPrefix) + make_asset_token(state.asset_url_key, payload_value(payload)), exp);
}

std::expected<support::Json, RpcError> create_favicon_url(const AppState& state, const support::Json& resource,
                                                          std::int64_t now_ms, std::optional<std::string> session_id) {
  auto cwd = resource_text(resource, "cwd");
  if (!cwd) return std::unexpected(std::move(cwd).error());
  const std::int64_t exp = now_ms / kFaviconPeriodMs * kFaviconPeriodMs + kAssetUrlLifetimeMs;
  // Only a project's own directory: any other would let a reader probe and read icon files anywhere.
  auto dir = resolve_project_directory(state.runtime, *cwd);
  if (!dir) return std::unexpected(std::move(dir).error());
  const std::string root = dir->string();
  const auto relative = find_project_favicon(root);
  if (!relative) return url_answer(std::string(kMissingFaviconUrl), exp);
  auto file = workspace::resolve_workspace_path(root, *relative);
  if (!file) return std::unexpected(asset_refusal(std::move(file).error().text));
  auto digest = workspace_file_sha256_hex(root, *relative);
  if (!digest) return std::unexpected(asset_refusal(std::move(digest).error().text));
  std::string name = file->filename().string();
  if (!support::process::is_valid_utf8(name)) name = "icon";
  AssetTokenPayload payload{.cwd = std::move(*cwd),
                            .exp = static_cast<std::uint64_t>(exp),
                            .kind = "project-favicon",
                            .path = *relative,
                            .session_id = std::move(session_id)};
  return url_answer(std::string(kAssetPrefix) + make_asset_token(state.asset_url_key, payload_value(payload)) + "/v" +
                        digest->substr(0, 16) + "-" + name,
                    exp);
}

}  // namespace

std::expected<support::Json, RpcError> create_asset_url_at(const AppState& state, const support::Json& resource,
                                                           std::int64_t now_ms, std::optional<std::string> session_id) {
  const support::Json* tag = resource.is_object() ? support::find_member(resource, "_tag") : nullptr;
  if (!tag || !tag->is_string()) return std::unexpected(asset_refusal("resource _tag is required"));
  const std::string& kind = tag->get_ref<const std::string&>();
  if (kind != "attachment" && kind != "workspace-file" && kind != "project-favicon")
    return std::unexpected(asset_refusal("unsupported asset resource " + kind));
  if (state.asset_url_key.empty()) return std::unexpected(asset_refusal("asset URLs are not available on this server"));
  if (kind == "attachment") return create_attachment_url(state, resource, now_ms, std::move(session_id));
  if (kind == "workspace-file") return create_workspace_file_url(state, resource, now_ms, std::move(session_id));
  return create_favicon_url(state, resource, now_ms, std::move(session_id));
}

support::async::Awaitable<std::expected<support::Json, RpcError>> create_asset_url(std::shared_ptr<AppState> state,
                                                                                   support::Json resource,
                                                                                   CallerPrincipal caller) {
  std::optional<std::string> session_id;
  if (const auto* session = caller ? std::get_if<auth::SessionPrincipal>(caller.get()) : nullptr)
    session_id = session->record.session_id;
  auto job = [state = std::move(state), resource = std::move(resource), session_id = std::move(session_id)] {
    return create_asset_url_at(*state, resource, wall_now_ms(), session_id);
  };
  co_return co_await support::async::run_blocking(std::move(job));
}

routes::HttpResponse serve_asset_token(const AppState& state, std::string_view token, std::int64_t now_ms) {
  const auto dot = token.rfind('.');
  if (dot == std::string_view::npos) return status_only(404);
  const std::string_view payload_text = token.substr(0, dot);
  const std::string_view signature = token.substr(dot + 1);
  if (state.asset_url_key.empty()) return status_only(404);
  const std::string expected = sign_asset_payload(state.asset_url_key, payload_text);
  if (signature.size() != expected.size() || CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0)
    return status_only(403);
  const auto bytes = decode_base64url(payload_text);
  if (!bytes) return status_only(400);
  const auto value = support::parse_json(*bytes);
  if (!value || !value->is_object()) return status_only(400);
  // Expiry and kind come before the kind's own members: a missing or malformed `exp` counts as 0, and a
  // favicon payload whose members are not strings is unknown (404) rather than malformed.
  const support::Json* exp = support::find_member(*value, "exp");
  const std::uint64_t exp_ms = exp && exp->is_number_unsigned() ? exp->get<std::uint64_t>() : 0;
  if (now_ms < 0 || exp_ms < static_cast<std::uint64_t>(now_ms)) return status_only(410);
  const support::Json* kind = support::find_member(*value, "k");
  if (!kind || !kind->is_string()) return status_only(400);
  const auto payload = read_payload(*value);
  if (!payload) return status_only(kind->get_ref<const std::string&>() == "project-favicon" ? 404 : 400);
  // A paired client's URL lives no longer than its session.
  if (payload->session_id && !(state.auth && state.auth->session_end_ms(*payload->session_id))) return status_only(410);
  std::optional<std::string> contents;
  // The workspace's files are sent from the open file as they are written: they can be of any size.
  std::optional<workspace::OpenWorkspaceFile> opened;
  fs::path file;
  if (payload->kind == "attachment") {
    if (!payload->id) return status_only(400);
    auto found = find_attachment_file(attachments_dir_of(state), *payload->id);
    if (!found || !of_live_thread(state, *payload->id)) return status_only(404);
    file = std::move(*found);
    if (auto read = support::read_file(file)) contents = std::move(*read);
  } else if (payload->kind == "workspace-file") {
    if (!payload->thread || !payload->path || blank_text(*payload->thread)) return status_only(400);
    // Whoever holds the URL reads the file: it never comes from the user's secret folders.
    const workspace::SecretFoldersHidden hidden;
    const auto root = workspace_root_of(state, *payload->thread);
    if (!root) return status_only(404);
    auto resolved = workspace::resolve_workspace_path(*root, *payload->path);
    if (!resolved) return status_only(403);
    file = std::move(*resolved);
    if (auto open = workspace::open_workspace_file(*root, *payload->path)) opened = std::move(*open);
  } else if (payload->kind == "project-favicon") {
    if (!payload->cwd || !payload->path) return status_only(404);
    // Checked again: the directory may have stopped being a project's since the URL was made.
    const auto dir = resolve_project_directory(state.runtime, *payload->cwd);
    if (!dir) return status_only(404);
    auto resolved = workspace::resolve_workspace_path(dir->string(), *payload->path);
    if (!resolved) return status_only(404);
    file = std::move(*resolved);
    if (auto open = workspace::open_workspace_file(dir->string(), *payload->path)) opened = std::move(*open);
  } else {
    return status_only(400);
  }
  if (!contents && !opened) return status_only(404);
  routes::HttpResponse response;
  response.status = 200;
  response.content_type = content_type_for_path(file);
  if (contents) {
    response.body = std::move(*contents);
  } else {
    response.file_size = opened->size;
    response.file = std::make_shared<const support::Fd>(std::move(opened->fd));
  }
  response.headers.emplace_back("cache-control", "private, max-age=300");
  // Files are shown as images or in frames; opened on their own they must not run script on the server's origin.
  response.headers.emplace_back("x-content-type-options", "nosniff");
  response.headers.emplace_back("content-security-policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox");
  return response;
}

routes::HttpResponse handle_get_asset(AppState& state, const routes::HttpRequest& request) {
  const auto token = request.path_params.find("token");
  if (token == request.path_params.end()) return status_only(404);
  return serve_asset_token(state, token->second, wall_now_ms());
}

}  // namespace kavri::server::methods
