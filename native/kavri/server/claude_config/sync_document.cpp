#include "kavri/server/claude_config/sync_document.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "kavri/server/claude_config/claude_files.hpp"
#include "kavri/server/claude_config/sync_log.hpp"
#include "kavri/server/claude_config/sync_tree.hpp"
#include "kavri/server/config/version_probe.hpp"
#include "kavri/server/runtime/digest.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::claude_config {

namespace fs = std::filesystem;
using support::Json;

namespace {

constexpr std::array<std::string_view, 4> kManagedMarks = {"qlix-autosync-", "qlix-autoupdate", "qlix-settings",
                                                           "qlix-hook"};

bool is_global_pref(std::string_view key) {
  return std::find(kGlobalPrefKeys.begin(), kGlobalPrefKeys.end(), key) != kGlobalPrefKeys.end();
}

// A hook group's entries filtered, or none when the group goes.
std::optional<Json> filter_group(const Json& group, bool managed) {
  const Json* entries = group.is_object() ? support::find_member(group, "hooks") : nullptr;
  if (!entries || !entries->is_array() || group.empty()) {
    if (managed) return std::nullopt;
    return group;
  }
  Json kept = Json::array();
  for (const Json& entry : *entries)
    if (is_managed_hook_entry(entry) == managed) kept.push_back(entry);
  if (kept.empty()) return std::nullopt;
  Json copy = group;
  copy["hooks"] = std::move(kept);
  return copy;
}

// `incoming` hooks with this machine's managed groups (`own`) added after the received ones per event.
std::optional<Json> merge_own_hooks(std::optional<Json> incoming, const std::optional<Json>& own) {
  if (!own) return incoming;
  Json merged = incoming && incoming->is_object() ? std::move(*incoming) : Json::object();
  for (const auto& [event, groups] : own->items()) {
    Json& target = merged[event];
    if (target.is_null()) target = Json::array();
    if (!target.is_array() || !groups.is_array()) continue;
    for (const Json& group : groups) target.push_back(group);
  }
  if (merged.empty()) return std::nullopt;
  return merged;
}

std::optional<std::string> write_locked_json(const fs::path& path, const Json& value) {
  auto lock = lock_claude_file(path);
  return write_json_with_backup(path, value);
}

void apply_settings(const ClaudeSyncPaths& paths, const Json& received, std::vector<std::string>& applied) {
  auto lock = lock_claude_file(paths.settings);
  const std::optional<Json> local = read_json_file(paths.settings);
  Json next = received;
  next.erase("statusLine");
  std::optional<Json> incoming;
  if (const Json* hooks = support::find_member(next, "hooks")) incoming = filter_hooks(*hooks, false);
  std::optional<Json> own;
  const Json* local_hooks = local && local->is_object() ? support::find_member(*local, "hooks") : nullptr;
  if (local_hooks) own = filter_hooks(*local_hooks, true);
  if (auto hooks = merge_own_hooks(std::move(incoming), own)) {
    next["hooks"] = std::move(*hooks);
  } else {
    next.erase("hooks");
  }
  // this machine's status line stays
  if (const Json* line = local && local->is_object() ? support::find_member(*local, "statusLine") : nullptr)
    next["statusLine"] = *line;
  record_applied_section(applied, "settings.json", write_json_with_backup(paths.settings, next));
}

void apply_global_prefs(const ClaudeSyncPaths& paths, const Json& received, std::vector<std::string>& applied) {
  auto lock = lock_claude_file(paths.claude_json);
  Json target = Json::object();
  std::error_code ec;
  if (fs::exists(paths.claude_json, ec) || ec) {
    // a file that cannot be merged into is never replaced
    auto existing = read_json_file(paths.claude_json);
    if (!existing || !existing->is_object()) return;
    target = std::move(*existing);
  }
  std::size_t carried = 0;
  for (std::string_view key : kGlobalPrefKeys) {
    const Json* value = support::find_member(received, key);
    if (!value) continue;
    target[std::string(key)] = *value;
    ++carried;
  }
  if (carried == 0) return;
  record_applied_section(applied, "~/.claude.json (" + std::to_string(carried) + " prefs)",
                         write_json_with_backup(paths.claude_json, target));
}

// The final file-name component of a key in which "/" and "\" both separate; none for "", "." or "..".
std::optional<std::string> theme_file_name(std::string_view key) {
  while (!key.empty() && (key.back() == '/' || key.back() == '\\')) key.remove_suffix(1);
  const std::size_t cut = key.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? key : key.substr(cut + 1);
  if (name.empty() || name == "." || name.ends_with("..")) return std::nullopt;
  return std::string(name);
}

}  // namespace

fs::path claude_json_path(const GetEnv& getenv) {
  if (auto dir = read_environment(getenv, "CLAUDE_CONFIG_DIR"); dir && !dir->empty()) return fs::path(*dir) / ".claude.json";
  if (auto home = read_environment(getenv, "HOME")) return fs::path(*home) / ".claude.json";
  if (auto profile = read_environment(getenv, "USERPROFILE")) return fs::path(*profile) / ".claude.json";
  return fs::path(".claude.json");
}

std::optional<ClaudeSyncPaths> locate_claude_sync_paths(const GetEnv& getenv) {
  auto dir = claude_config_dir(getenv);
  if (!dir) return std::nullopt;
  return ClaudeSyncPaths{.settings = *dir / "settings.json",
                         .claude_json = claude_json_path(getenv),
                         .keybindings = *dir / "keybindings.json",
                         .themes = *dir / "themes",
                         .user_memory = *dir / "CLAUDE.md",
                         .agents = *dir / "agents",
                         .skills = *dir / "skills"};
}

bool is_managed_hook_entry(const Json& entry) {
  const Json* command = entry.is_object() ? support::find_member(entry, "command") : nullptr;
  if (!command || !command->is_string()) return false;
  const auto& text = command->get_ref<const std::string&>();
  return std::any_of(kManagedMarks.begin(), kManagedMarks.end(),
                     [&](std::string_view mark) { return text.find(mark) != std::string::npos; });
}

std::optional<Json> filter_hooks(const Json& hooks, bool managed) {
  if (!hooks.is_object()) {
    if (managed) return std::nullopt;
    return hooks;
  }
  Json out = Json::object();
  for (const auto& [event, groups] : hooks.items()) {
    if (!groups.is_array()) {
      if (!managed) out[event] = groups;
      continue;
    }
    Json kept = Json::array();
    for (const Json& group : groups)
      if (auto filtered = filter_group(group, managed)) kept.push_back(std::move(*filtered));
    if (!kept.empty()) out[event] = std::move(kept);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

Json collect_sync_document(const ClaudeSyncPaths& paths) {
  Json document = Json::object();
  document["version"] = kSyncDocumentFormat;
  if (auto settings = read_json_file(paths.settings); settings && settings->is_object()) {
    settings->erase("statusLine");
    if (const Json* hooks = support::find_member(*settings, "hooks")) {
      if (auto kept = filter_hooks(*hooks, false)) {
        (*settings)["hooks"] = std::move(*kept);
      } else {
        settings->erase("hooks");
      }
    }
    document["settings"] = std::move(*settings);
  }
  if (auto state = read_json_file(paths.claude_json); state && state->is_object()) {
    Json prefs = Json::object();
    for (const auto& [key, value] : state->items())
      if (is_global_pref(key)) prefs[key] = value;
    if (!prefs.empty()) document["globalPrefs"] = std::move(prefs);
  }
  if (auto keybindings = read_json_file(paths.keybindings)) document["keybindings"] = std::move(*keybindings);
  Json themes = Json::object();
  std::error_code ec;
  for (fs::directory_iterator entries(paths.themes, ec), end; !ec && entries != end; entries.increment(ec)) {
    const std::string name = support::process::to_valid_utf8(entries->path().filename().string());
    if (!name.ends_with(".json")) continue;
    if (auto theme = read_json_file(entries->path())) themes[name] = std::move(*theme);
  }
  if (!themes.empty()) document["themes"] = std::move(themes);
  if (auto memory = support::read_file(paths.user_memory); memory && config::is_valid_utf8(*memory))
    document["userMemory"] = std::move(*memory);
  document["agents"] = collect_sync_files(paths.agents);
  document["skills"] = collect_sync_files(paths.skills);
  return document;
}

std::string document_digest(const Json& value) {
  return sha256_hex(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void record_applied_section(std::vector<std::string>& applied, std::string_view what,
                            const std::optional<std::string>& failure) {
  if (!failure) {
    applied.emplace_back(what);
    return;
  }
  support::log::warn(kSyncLogTarget, "could not apply a synced section", {{"what", what}, {"e", *failure}});
}

std::vector<std::string> apply_sync_document(const ClaudeSyncPaths& paths, const Json& document, SyncState& state) {
  std::vector<std::string> applied;
  if (!document.is_object() || document.empty()) return applied;
  if (const Json* settings = support::find_member(document, "settings"); settings && settings->is_object())
    apply_settings(paths, *settings, applied);
  if (const Json* prefs = support::find_member(document, "globalPrefs"); prefs && prefs->is_object())
    apply_global_prefs(paths, *prefs, applied);
  if (const Json* keys = support::find_member(document, "keybindings"); keys && !keys->is_null())
    record_applied_section(applied, "keybindings.json", write_locked_json(paths.keybindings, *keys));
  if (const Json* themes = support::find_member(document, "themes"); themes && themes->is_object()) {
    for (const auto& [key, value] : themes->items()) {
      auto name = theme_file_name(key);
      if (!name || !name->ends_with(".json")) continue;
      record_applied_section(applied, "themes/" + *name, write_locked_json(paths.themes / *name, value));
    }
  }
  if (const Json* memory = support::find_member(document, "userMemory"); memory && memory->is_string()) {
    auto lock = lock_claude_file(paths.user_memory);
    backup_before_replace(paths.user_memory);
    auto failed = replace_file_atomically(paths.user_memory, memory->get_ref<const std::string&>());
    record_applied_section(applied, "CLAUDE.md",
                           failed ? std::optional<std::string>(failed->to_string()) : std::nullopt);
  }
  if (const Json* agents = support::find_member(document, "agents"); agents && agents->is_object()) {
    state.manifest.agents = write_synced_tree(paths.agents, *agents, state.manifest.agents);
    applied.push_back(std::to_string(state.manifest.agents.size()) + " agent files");
  }
  if (const Json* skills = support::find_member(document, "skills"); skills && skills->is_object()) {
    state.manifest.skills = write_synced_tree(paths.skills, *skills, state.manifest.skills);
    applied.push_back(std::to_string(state.manifest.skills.size()) + " skill files");
  }
  return applied;
}

std::optional<std::int64_t> file_mtime_ms(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

void latest_mtime_in_tree(const fs::path& dir, std::int64_t& latest) {
  std::error_code ec;
  for (fs::directory_iterator entries(dir, ec), end; !ec && entries != end; entries.increment(ec)) {
    std::error_code kind;
    const fs::file_status status = entries->symlink_status(kind);
    if (kind || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      latest_mtime_in_tree(entries->path(), latest);
      continue;
    }
    if (auto at = file_mtime_ms(entries->path())) latest = std::max(latest, *at);
  }
}

}  // namespace kavri::server::claude_config
