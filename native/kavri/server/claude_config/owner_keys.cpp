#include "kavri/server/claude_config/owner_keys.hpp"

#include <filesystem>

#include "kavri/support/ascii.hpp"

#include "kavri/server/claude_config/schema_validate.hpp"
#include "kavri/server/claude_config/snapshot.hpp"

namespace kavri::server::claude_config {

using support::Json;

namespace {

const Json* owner_keys_object_param(const Json& params, std::string_view name) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(name);
  return it != params.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

bool settings_change_touches_owner_keys(const Json& params, const GetEnv& getenv) {
  if (const Json* replace = owner_keys_object_param(params, "replace")) {
    Json current = Json::object();
    if (auto path = claude_settings_path(getenv)) {
      auto read = read_claude_settings_file(*path);
      if (read && *read) current = std::move(**read);
    }
    for (std::string_view key : kOwnerOnlySettingKeys) {
      auto now = current.find(key);
      auto next = replace->find(key);
      const bool had = now != current.end();
      const bool has = next != replace->end();
      if (had != has || (has && !json_values_equal(*now, *next))) return true;
    }
    return false;
  }
  if (const Json* patch = owner_keys_object_param(params, "patch")) {
    for (std::string_view key : kOwnerOnlySettingKeys)
      if (patch->contains(key)) return true;
  }
  return false;
}

bool names_claude_program_file(std::string_view relative_path) {
  const std::filesystem::path path{std::string(relative_path)};
  for (auto part = path.begin(); part != path.end(); ++part) {
    const std::string name = part->string();
    if (support::iequals_ascii(name, ".claude")) return true;
    if (std::next(part) == path.end() && support::iequals_ascii(name, ".mcp.json")) return true;
  }
  return false;
}

}  // namespace kavri::server::claude_config
