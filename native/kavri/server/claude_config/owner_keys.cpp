/*
 * Decides which settings changes and file paths are reserved for the owner, and words the
 * refusals. For settings, owner_keys_changed gives the keys a request touches and
 * owner_keys_refusal puts them into a message; for files, agent_program_file_refusal judges a path
 * by its names alone, without touching the disk. A key is the owner's unless kNonOwnerSettingKeys
 * lists it, so an unknown key is reserved by default.
 */
#include "kavri/server/claude_config/owner_keys.hpp"

#include <algorithm>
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

// `replace` takes precedence over `patch`, and either one counts as absent when it is not an
// object. Replacing {"a":1,"b":2} with {"a":1,"c":3}, where all three keys are the owner's, gives
// c (added) and then b (removed).
std::vector<std::string> owner_keys_changed(const Json& params, const GetEnv& getenv) {
  const auto owners = [](std::string_view key) {
    return std::find(kNonOwnerSettingKeys.begin(), kNonOwnerSettingKeys.end(), key) == kNonOwnerSettingKeys.end();
  };
  std::vector<std::string> changed;
  if (const Json* replace = owner_keys_object_param(params, "replace")) {
    // Without a readable file the comparison is with an empty object, so each owner key in the
    // replacement counts as a change.
    Json current = Json::object();
    if (auto path = claude_settings_path(getenv)) {
      auto read = read_claude_settings_file(*path);
      if (read && *read) current = std::move(**read);
    }
    for (const auto& [key, next] : replace->items()) {
      auto now = current.find(key);
      if (owners(key) && (now == current.end() || !json_values_equal(*now, next))) changed.push_back(key);
    }
    for (const auto& [key, now] : current.items())
      if (owners(key) && !replace->contains(key)) changed.push_back(key);
    return changed;
  }
  // A patch is not compared with the file: naming an owner key is enough, even with its present
  // value.
  if (const Json* patch = owner_keys_object_param(params, "patch")) {
    for (const auto& [key, value] : patch->items())
      if (owners(key)) changed.push_back(key);
  }
  return changed;
}

std::string owner_keys_refusal(const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) joined += (joined.empty() ? "" : ", ") + key;
  return "Only the owner can change " + joined + " in Claude Code's settings.";
}

bool names_claude_program_file(std::string_view relative_path) {
  const std::filesystem::path path{std::string(relative_path)};
  for (auto part = path.begin(); part != path.end(); ++part) {
    const std::string name = part->string();
    if (support::iequals_ascii(name, ".claude")) return true;
    // This name counts only at the end of the path, while .claude counts at any depth:
    // sub/.MCP.json matches, .mcp.json/x does not.
    if (std::next(part) == path.end() && support::iequals_ascii(name, ".mcp.json")) return true;
  }
  return false;
}

bool names_codex_program_file(std::string_view relative_path) {
  const std::filesystem::path path{std::string(relative_path)};
  return std::ranges::any_of(path, [](const std::filesystem::path& part) {
    return support::iequals_ascii(part.string(), ".codex");
  });
}

std::optional<std::string_view> agent_program_file_refusal(std::string_view relative_path) {
  // A path that names both programs' folders gets Claude's refusal, as that check comes first.
  if (names_claude_program_file(relative_path)) return kClaudeProgramsRefusal;
  if (names_codex_program_file(relative_path)) return kCodexProgramsRefusal;
  return std::nullopt;
}

}  // namespace kavri::server::claude_config
