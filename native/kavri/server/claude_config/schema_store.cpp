/*
 * Finds a settings schema by trying sources in turn: a fresh cache file, the network, a stale
 * cache, the copy built into the program. load_settings_schema reads the cache once at the start
 * and keeps it in hand while fetching, so a failed fetch can fall back on it without a second
 * read. Problems with the cache or the network are logged at debug level or passed over, and the
 * caller sees only which source answered and when it was fetched.
 */
#include "kavri/server/claude_config/schema_store.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "kavri/core/time/time.hpp"
#include "kavri/server/catalog/http_fetch.hpp"
#include "kavri/server/claude_config/builtin_schema.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::claude_config {

namespace fs = std::filesystem;
using support::Json;

namespace {

constexpr std::string_view kClaudeConfigLogTarget = "kavri_server::claude_config";

struct CachedSchema {
  Json schema;
  std::string fetched_at;
};

// A missing, damaged or incomplete cache file gives none, just as if nothing had been cached. The
// time is only checked to be a string here; is_fresh parses it.
std::optional<CachedSchema> read_cache(const fs::path& path) {
  auto text = support::read_file(path);
  if (!text) return std::nullopt;
  auto parsed = support::parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto at = parsed->find("fetchedAt");
  auto schema = parsed->find("schema");
  if (at == parsed->end() || !at->is_string() || schema == parsed->end() || !schema->is_object()) return std::nullopt;
  return CachedSchema{std::move(*schema), at->get<std::string>()};
}

bool is_fresh(const std::string& fetched_at) {
  auto at = core::parse_timestamp_ms(fetched_at);
  // An unreadable time counts as stale, yet the schema beside it can still serve when the fetch
  // fails. At exactly 86,400,000 ms the cache is stale too.
  return at && core::now_ms() - *at < kSchemaFreshMillis;  // a time ahead of the clock counts as fresh
}

support::Result<Json> fetch_schema(const std::string& url) {
  catalog::HttpFetch request;
  request.url = url;
  request.limit = kSchemaFetchLimit;
  request.body_cap = kSchemaBodyCap;
  request.protocols = schema_fetch_protocols(url);
  request.max_redirects = 5;
  auto answer = catalog::http_fetch(request);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 400) return support::fail("the schema store answered HTTP " + std::to_string(answer->status));
  auto document = support::parse_json(answer->body);
  if (!document) return std::unexpected(document.error());
  auto properties = document->is_object() ? document->find("properties") : Json::iterator{};
  // The object test comes first here as well, so the placeholder iterator of a document that is no
  // object is never compared.
  if (!document->is_object() || properties == document->end() || !properties->is_object())
    return support::fail("the fetched document has no properties");
  return document;
}

}  // namespace

std::string settings_schema_url() {
  const char* configured = std::getenv(std::string(kSchemaUrlVariable).c_str());
  if (configured != nullptr && *configured != '\0') return configured;
  return std::string(kClaudeSettingsSchemaUrl);
}

std::string schema_fetch_protocols(std::string_view url) {
  const std::string lower = support::ascii_lower(url);
  // Each prefix ends in a colon or slash, so a host name that merely begins with "localhost" does
  // not match and stays with https.
  for (std::string_view loopback : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                                    "http://[::1]:", "http://[::1]/"}) {
    if (lower.starts_with(loopback)) return "http,https";
  }
  return "https";
}

ClaudeSettingsSchema load_settings_schema(const fs::path& state_dir, bool refresh, const std::string& url) {
  const fs::path cache_path = state_dir / kSchemaCacheFile;
  auto cached = read_cache(cache_path);
  if (!refresh && cached && is_fresh(cached->fetched_at))
    return {std::move(cached->schema), "remote", std::move(cached->fetched_at)};
  auto fetched = fetch_schema(url);
  if (fetched) {
    // One time goes into both the file and the answer, so a later cached answer reports the same
    // moment.
    std::string at = core::now_iso();
    Json file = Json::object();
    file["fetchedAt"] = at;
    file["schema"] = *fetched;
    file["url"] = url;
    std::ofstream out(cache_path, std::ios::binary | std::ios::trunc);
    out << support::to_json_text(file);
    out.close();
    // Closing before the test writes out what is still buffered, so a full disk shows up here. The
    // fetched schema is returned either way.
    if (!out) {
      support::log::debug(kClaudeConfigLogTarget, "could not cache the Claude settings schema",
                          {{"e", cache_path.string() + ": " + std::strerror(errno)}});
    }
    return {std::move(*fetched), "remote", std::move(at)};
  }
  support::log::debug(kClaudeConfigLogTarget, "could not fetch the Claude settings schema", {{"e", fetched.error().to_string()}});
  // The stale copy keeps its old time, which lets the caller see its age.
  if (cached) return {std::move(cached->schema), "remote", std::move(cached->fetched_at)};
  auto builtin = support::parse_json(kBuiltinClaudeSettingsSchema);
  if (!builtin) std::abort();  // bundled schema parses: a broken build
  return {std::move(*builtin), "bundled", std::nullopt};
}

}  // namespace kavri::server::claude_config
