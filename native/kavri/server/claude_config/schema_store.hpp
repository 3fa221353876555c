// The settings schema of Claude Code's settings.json: fetched from the public schema store, cached for a day
// in the server's state folder, and the built-in copy as the last resort, so a schema is always there, also
// offline.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

inline constexpr std::string_view kClaudeSettingsSchemaUrl = "https://json.schemastore.org/claude-code-settings.json";
// Another address of the store's document (tests point it at a loopback stand-in).
inline constexpr std::string_view kSchemaUrlVariable = "KAVRICODE_CLAUDE_SETTINGS_SCHEMA_URL";
inline constexpr std::string_view kSchemaCacheFile = "claude-settings-schema.json";
inline constexpr std::chrono::milliseconds kSchemaFetchLimit{20000};
inline constexpr std::size_t kSchemaBodyCap = 10 * 1024 * 1024;
inline constexpr std::int64_t kSchemaFreshMillis = 86'400'000;

struct ClaudeSettingsSchema {
  support::Json schema;                   // always an object
  std::string origin;                     // "remote" (fetched now or cached) or "bundled"
  std::optional<std::string> fetched_at;  // the cache's time; none for the built-in copy
};

// The store's address: KAVRICODE_CLAUDE_SETTINGS_SCHEMA_URL when set and not empty, else the public one.
std::string settings_schema_url();

// A cache younger than a day (and not `refresh`) answers without the network; else the document is fetched
// (https only; plain http only to the loopback interface; 20 s for the whole exchange; at most 10 MiB),
// accepted when it is an object with an object "properties", and cached as compact JSON. A failed fetch
// falls back to the cache of any age, then to the built-in copy, and never touches the cache file. Never
// fails. Blocking.
ClaudeSettingsSchema load_settings_schema(const std::filesystem::path& state_dir, bool refresh,
                                          const std::string& url = settings_schema_url());

// The libcurl scheme list for `url`: "https", or "http,https" for an http address on the loopback interface.
std::string schema_fetch_protocols(std::string_view url);

}  // namespace kavri::server::claude_config
