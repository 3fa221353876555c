/*
 * Turns a patch or a whole replacement into a new settings.json and answers with a snapshot. The
 * depth check and the schema load come first; then, under the file's lock, the current document is
 * read, changed, validated and replaced. The sync and the snapshot follow once the lock is
 * released. A refusal by one of the checks returns before the write is attempted.
 */
#include "kavri/server/claude_config/update.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/server/claude_config/claude_files.hpp"
#include "kavri/server/claude_config/qlix_push.hpp"
#include "kavri/server/claude_config/schema_store.hpp"
#include "kavri/server/claude_config/schema_validate.hpp"
#include "kavri/server/claude_config/snapshot.hpp"

namespace kavri::server::claude_config {

namespace fs = std::filesystem;
using support::Json;

// Keeps its own stack on the heap, so deep nesting cannot exhaust the call stack. For {"a":[1]}
// the object is taken at depth 0 and counts 1, the array at depth 1 counts 2, the number is passed
// over, and the result is 2.
std::size_t json_depth(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    // Copied out of the vector, because pop_back and the later emplace_back would leave a
    // reference into it dangling.
    auto [node, depth] = todo.back();
    todo.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const Json& child : *node) todo.emplace_back(&child, depth + 1);
  }
  return deepest;
}

std::expected<Json, std::string> apply_settings_change(Json current, const std::optional<Json>& patch,
                                                       const std::optional<Json>& replace) {
  if (replace) return *replace;
  if (!patch) return std::unexpected(std::string("pass patch or replace"));
  for (const auto& [key, value] : patch->items()) {
    if (value.is_null()) {
      // Erasing a key that the file lacks does nothing, so a null for an absent key is not an
      // error.
      current.erase(key);
    } else {
      current[key] = value;
    }
  }
  return current;
}

std::vector<std::string> validate_settings_document(const Json& schema, const Json& document) {
  std::vector<std::string> errors;
  auto properties = schema.is_object() ? schema.find("properties") : Json::const_iterator{};
  // A schema without a "properties" object describes no keys, so the document passes unchecked.
  if (!schema.is_object() || properties == schema.end() || !properties->is_object()) return errors;
  for (const auto& [key, value] : document.items()) {
    auto described = properties->find(key);
    // A key the schema does not describe is let through rather than reported.
    if (described == properties->end()) continue;
    if (auto error = validate_setting_value(schema, *described, value, key)) errors.push_back(std::move(*error));
  }
  return errors;
}

std::expected<Json, std::string> update_claude_settings(const ClaudeSettingsRequest& request,
                                                        const std::optional<Json>& patch,
                                                        const std::optional<Json>& replace,
                                                        const ClaudeSettingsDeps& deps) {
  // Only the input that will be used is measured: a patch sent beside a replacement is ignored,
  // however deep it is.
  if ((replace && json_depth(*replace) > kSettingsDepthLimit) ||
      (!replace && patch && json_depth(*patch) > kSettingsDepthLimit)) {
    return std::unexpected("the settings nest deeper than " + std::to_string(kSettingsDepthLimit) + " levels");
  }
  auto dir = claude_config_dir(deps.getenv);
  if (!dir) return std::unexpected(std::string(kNoConfigDir));
  const fs::path path = *dir / "settings.json";
  // the schema may take a fetch; other writers of the file need not wait for it
  const std::string url = deps.schema_url.empty() ? settings_schema_url() : deps.schema_url;
  const ClaudeSettingsSchema schema = load_settings_schema(request.state_dir, false, url);
  {
    // Taken before the read: two patches starting from the same document would otherwise each
    // write their own result, and the later one would drop the earlier one's key.
    auto lock = lock_claude_file(path);
    auto current = read_claude_settings_file(path);
    if (!current) return std::unexpected(std::move(current.error()));
    // The outer level of `current` says whether the read worked, the inner one whether it gave a
    // document; without one the change starts from an empty object.
    auto document = apply_settings_change(*current ? std::move(**current) : Json::object(), patch, replace);
    if (!document) return std::unexpected(std::move(document.error()));
    auto errors = validate_settings_document(schema.schema, *document);
    if (!errors.empty()) {
      std::string text = "invalid settings: ";
      for (std::size_t i = 0; i < errors.size(); ++i) text += (i ? "; " : "") + errors[i];
      return std::unexpected(std::move(text));
    }
    if (auto failed = replace_file_atomically(path, contracts::to_pretty_json(*document) + "\n")) {
      switch (failed->step) {
        case FileWriteError::Step::create_folder:
          return std::unexpected("cannot create " + failed->path.string() + ": " + failed->system);
        case FileWriteError::Step::write_temp:
          return std::unexpected("cannot write " + failed->path.string() + ": " + failed->system);
        case FileWriteError::Step::rename:
          return std::unexpected("cannot replace " + failed->path.string() + ": " + failed->system);
      }
    }
  }
  std::optional<Json> sync;
  if (deps.sync_after_settings_saved) sync = deps.sync_after_settings_saved();
  // Reached when no hook is set or the hook answers nothing. A status such as "skipped" is an
  // answer too and keeps the push from running.
  if (!sync) sync = push_settings_with_qlix(deps);
  // The file is already replaced here, so an error from the snapshot does not mean that the save
  // was undone.
  auto snapshot = build_claude_settings_snapshot(request, false, deps);
  if (!snapshot) return snapshot;
  (*snapshot)["sync"] = std::move(*sync);
  return snapshot;
}

}  // namespace kavri::server::claude_config
