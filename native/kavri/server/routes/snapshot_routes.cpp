#include <array>
#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/crc.hpp>

#include "kavri/contracts/encode/text.hpp"
#include "kavri/server/auth/access.hpp"
#include "kavri/server/methods/streams/snapshots.hpp"
#include "kavri/server/routes/auth_routes.hpp"
#include "kavri/server/routes/snapshots.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::routes {
namespace {

namespace zlib = boost::beast::zlib;

void append_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xffu);
}

}  // namespace

bool accepts_gzip(const auth::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (!support::iequals_ascii(name, "accept-encoding") || !support::visible_ascii_or_tab(value)) continue;
    std::size_t start = 0;
    while (start <= value.size()) {
      const auto comma = std::min(value.find(',', start), value.size());
      const auto piece = support::trim_unicode_white_space(std::string_view(value).substr(start, comma - start));
      if (piece.starts_with("gzip")) return true;
      start = comma + 1;
    }
  }
  return false;
}

std::optional<std::string> gzip_compress(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 4 + 18);
  // Magic, deflate, no flags, modification time zero, "fastest" extra flag, unknown operating system.
  out.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x04\xff", 10);
  zlib::deflate_stream deflate;
  deflate.reset(1, 15, 8, zlib::Strategy::normal);
  zlib::z_params zs;
  zs.next_in = data.data();
  zs.avail_in = data.size();
  std::array<char, 32 * 1024> stage{};
  for (;;) {
    zs.next_out = stage.data();
    zs.avail_out = stage.size();
    const std::size_t in_before = zs.avail_in;
    boost::system::error_code ec;
    deflate.write(zs, zlib::Flush::finish, ec);
    const std::size_t produced = stage.size() - zs.avail_out;
    out.append(stage.data(), produced);
    if (ec == zlib::error::end_of_stream) break;
    if (ec && !(ec == zlib::error::need_buffers && (produced > 0 || zs.avail_in < in_before))) return std::nullopt;
  }
  boost::crc_32_type crc;
  crc.process_bytes(data.data(), data.size());
  append_le32(out, crc.checksum());
  append_le32(out, static_cast<std::uint32_t>(data.size()));
  return out;
}

HttpResponse snapshot_json_response(const auth::Headers& request_headers, std::string json) {
  HttpResponse response{200, "application/json", {}, {{"cache-control", "no-store"}, {"vary", "Accept-Encoding"}}};
  if (json.size() >= kGzipMinimumBytes && accepts_gzip(request_headers)) {
    if (auto compressed = gzip_compress(json)) {
      response.headers.emplace_back("content-encoding", "gzip");
      response.body = std::move(*compressed);
      return response;
    }
  }
  response.body = std::move(json);
  return response;
}

HttpResponse thread_not_found_response() {
  return auth::environment_error_response(404, "EnvironmentResourceNotFoundError", "not_found", "reason",
                                          "thread_not_found");
}

HttpResponse handle_shell_snapshot(AppState& state, const HttpRequest& request) {
  auto auth = auth::require_http_scope({state.config.server_token, *state.auth}, request.headers, "orchestration:read");
  if (auto* refused = std::get_if<HttpResponse>(&auth)) return std::move(*refused);
  const auto snapshot = streams::build_shell_snapshot_blocking(state.runtime, false);
  std::string json;
  json.reserve(128);
  contracts::write_shell_snapshot_json(json, snapshot);
  return snapshot_json_response(request.headers, std::move(json));
}

HttpResponse handle_thread_snapshot(AppState& state, const HttpRequest& request) {
  auto auth = auth::require_http_scope({state.config.server_token, *state.auth}, request.headers, "orchestration:read");
  if (auto* refused = std::get_if<HttpResponse>(&auth)) return std::move(*refused);
  const auto found = request.path_params.find("thread_id");
  const std::string thread_id = found == request.path_params.end() ? std::string() : found->second;
  if (support::trim_unicode_white_space(thread_id).empty()) return thread_not_found_response();
  // The copy is taken under the lock; the lock is released before any encoding.
  auto snapshot = state.runtime.engine->with(
      [&](const CommandEngine& engine) -> std::optional<contracts::OrchestrationThreadDetailSnapshot> {
        for (const auto& thread : engine.read_model.threads)
          if (thread.id.view() == thread_id)
            return contracts::OrchestrationThreadDetailSnapshot{engine.read_model.snapshot_sequence, thread, std::nullopt};
        return std::nullopt;
      });
  if (!snapshot) return thread_not_found_response();
  std::string json;
  json.reserve(128);
  contracts::write_thread_detail_snapshot_json(json, *snapshot);
  return snapshot_json_response(request.headers, std::move(json));
}

}  // namespace kavri::server::routes
