#include "kavri/server/claude_config/snapshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <vector>

#include "kavri/server/claude_config/schema_store.hpp"
#include "kavri/server/config/version_probe.hpp"

namespace kavri::server::claude_config {

namespace fs = std::filesystem;
using support::Json;

namespace {

// The whole file; ENOENT as none, another failure as its errno.
std::expected<std::optional<std::string>, int> read_whole(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(errno);
  }
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int failure = errno;
      ::close(fd);
      return std::unexpected(failure);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(text));
}

}  // namespace

std::expected<std::optional<Json>, std::string> read_claude_settings_file(const fs::path& path) {
  auto text = read_whole(path);
  if (!text) return std::unexpected("cannot read " + path.string() + ": " + std::generic_category().message(text.error()));
  if (!*text) return std::optional<Json>();
  auto parsed = support::parse_json(**text);
  if (!parsed) return std::unexpected(path.string() + " is not valid JSON: " + parsed.error().to_string());
  if (!parsed->is_object()) return std::unexpected(path.string() + " is not a JSON object");
  return std::optional<Json>(std::move(*parsed));
}

std::expected<Json, std::string> build_claude_settings_snapshot(const ClaudeSettingsRequest& request, bool refresh,
                                                                const ClaudeSettingsDeps& deps) {
  auto dir = claude_config_dir(deps.getenv);
  if (!dir) return std::unexpected(std::string(kNoConfigDir));
  const fs::path path = *dir / "settings.json";
  auto read = read_claude_settings_file(path);
  if (!read) return std::unexpected(std::move(read.error()));
  const bool exists = read->has_value();
  Json settings = exists ? std::move(**read) : Json::object();

  const std::string url = deps.schema_url.empty() ? settings_schema_url() : deps.schema_url;
  ClaudeSettingsSchema schema = load_settings_schema(request.state_dir, refresh, url);
  const Json* properties = nullptr;
  if (auto it = schema.schema.find("properties"); it != schema.schema.end() && it->is_object()) properties = &*it;

  std::vector<std::string> unknown;
  for (const auto& [key, value] : settings.items()) {
    if (properties && properties->contains(key)) continue;
    if (std::find(kExcludedSettingKeys.begin(), kExcludedSettingKeys.end(), key) != kExcludedSettingKeys.end())
      continue;
    unknown.push_back(key);
  }
  CliKeyCache& keys = deps.cli_keys ? *deps.cli_keys : shared_cli_key_cache();
  const auto known = keys.lookup(request.cli, unknown);
  Json unknown_keys = Json::array();
  for (const auto& key : unknown) {
    Json entry = Json::object();
    entry["key"] = key;
    const auto& answer = known.at(key);
    entry["knownToCli"] = answer ? Json(*answer) : Json(nullptr);
    unknown_keys.push_back(std::move(entry));
  }

  Json excluded = Json::array();
  for (auto key : kExcludedSettingKeys) excluded.push_back(std::string(key));
  Json source = Json::object();
  source["origin"] = schema.origin;
  source["url"] = url;
  source["fetchedAt"] = schema.fetched_at ? Json(*schema.fetched_at) : Json(nullptr);
  Json cli = Json::object();
  cli["path"] = request.cli ? Json(request.cli->string()) : Json(nullptr);
  std::optional<std::string> version;
  if (request.cli) version = config::probe_claude_version(*request.cli);
  cli["version"] = version ? Json(*version) : Json(nullptr);

  Json snapshot = Json::object();
  snapshot["version"] = 1;
  snapshot["path"] = path.string();
  snapshot["exists"] = exists;
  snapshot["settings"] = std::move(settings);
  snapshot["schema"] = std::move(schema.schema);
  snapshot["schemaSource"] = std::move(source);
  snapshot["excludedKeys"] = std::move(excluded);
  snapshot["unknownKeys"] = std::move(unknown_keys);
  snapshot["cli"] = std::move(cli);
  return snapshot;
}

}  // namespace kavri::server::claude_config
