#include "kavri/server/methods/settings.hpp"

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/catalog/catalog_refresh.hpp"
#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/server/claude_config/owner_keys.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/config/json_files.hpp"
#include "kavri/server/config/keybindings.hpp"
#include "kavri/server/config/settings_defaults.hpp"
#include "kavri/server/methods/keybinding_rules.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/methods/program_choices.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::methods {

using support::Json;

namespace {

const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// {"id": id or null, "value": value or null}; anything but an object becomes {"id": null, "value": null}.
Json normalised_option(const Json& element) {
  Json out = Json::object();
  const Json* id = member(element, "id");
  const Json* value = member(element, "value");
  out["id"] = id ? *id : Json(nullptr);
  out["value"] = value ? *value : Json(nullptr);
  return out;
}

// Two missing ids are equal, a missing id never equals a present one, present ids compare as JSON values.
bool same_option_id(const Json& stored, const Json& patch) {
  const Json* a = member(stored, "id");
  const Json* b = member(patch, "id");
  if (!a || !b) return !a && !b;
  return *a == *b;
}

Json merged_options(Json base, const Json& changes) {
  auto& list = base.get_ref<Json::array_t&>();
  for (const Json& change : changes) {
    const Json* value = member(change, "value");
    bool found = false;
    for (Json& existing : list) {
      if (!same_option_id(existing, change)) continue;
      found = true;
      // A stored element that is neither object nor null (it can match only when neither has an id) is
      // replaced by a proper option, so that the normalisation below never loses the new value.
      if (!existing.is_object()) existing = normalised_option(existing);
      existing["value"] = value ? *value : Json(nullptr);
      break;
    }
    if (!found) list.push_back(normalised_option(change));
  }
  return base;
}

constexpr std::string_view kProgramsRefusal = "Only the owner can change which programs this server runs.";

MethodResult update_settings(const AppState& state, const Json& params, bool may_choose_programs) {
  Json patch = Json::object();
  if (const Json* given = find_param(params, "patch")) {
    // Merged as it stands, a patch of another type would replace the whole document.
    if (!given->is_object()) return std::unexpected(rpc_error(RpcErrorCode::invalid_params, "patch must be an object"));
    patch = *given;
  }
  const std::filesystem::path path = state.config.state_dir / "settings.json";
  Json result;
  {
    std::lock_guard lock(config::json_file_lock(path));
    Json stored = config::read_json_file(path);
    if (!stored.is_object()) stored = Json::object();
    std::optional<Json> previous;
    if (const Json* kept = member(stored, "textGenerationModelSelection")) {
      previous = *kept;
    } else {
      // The file holds none: the effective value is the default's.
      const Json defaults = config::default_server_settings_document();
      if (const Json* fallback = member(defaults, "textGenerationModelSelection")) previous = *fallback;
    }
    // Judged against the file as it stands under its lock, so no write between a check and this one counts.
    const Json chosen_before = may_choose_programs ? Json() : program_choices(stored);
    apply_settings_patch(stored, patch, previous ? &*previous : nullptr);
    if (!may_choose_programs && program_choices(stored) != chosen_before)
      return std::unexpected(rpc_error(RpcErrorCode::forbidden, std::string(kProgramsRefusal)));
    if (auto written = config::write_json_atomically(path, stored); !written)
      return std::unexpected(rpc_error(RpcErrorCode::internal, written.error().to_string()));
    // What was just written, laid over the defaults: the file is not read back.
    result = config::merge_server_settings(stored);
  }
  Json payload = Json::object();
  payload["settings"] = result;
  publish_server_config_event(state, "settingsUpdated", std::move(payload));
  return result;
}

std::string longer_than(std::string_view name, std::size_t limit) {
  return std::string(name) + " is longer than " + std::to_string(limit) + " characters";
}

// Why the rule would not be read back as it was sent (keybindings.json holds only what the server can read),
// or nothing. A null `when` stands for none.
std::optional<std::string> unreadable_rule(std::string_view key, std::string_view command, const Json* when) {
  if (support::utf8_code_points(key) > config::kMaxKeybindingValueLength)
    return longer_than("key", config::kMaxKeybindingValueLength);
  if (support::utf8_code_points(command) > config::kMaxKeybindingCommandLength)
    return longer_than("command", config::kMaxKeybindingCommandLength);
  if (!when || when->is_null()) return std::nullopt;
  if (!when->is_string()) return "when must be a condition text";
  const std::string& text = when->get_ref<const std::string&>();
  if (support::utf8_code_points(text) > config::kMaxKeybindingWhenLength)
    return longer_than("when", config::kMaxKeybindingWhenLength);
  if (!config::parse_keybinding_when_expression(text))
    return "when is not a valid condition: names, \"!\", \"&&\", \"||\" and parentheses, nested at most " +
           std::to_string(config::kMaxWhenExpressionDepth) + " deep";
  return std::nullopt;
}

MethodResult edit_keybindings(const AppState& state, bool upsert, const Json& params) {
  auto key = require_str_param(params, "key");
  if (!key) return std::unexpected(std::move(key).error());
  auto command = require_str_param(params, "command");
  if (!command) return std::unexpected(std::move(command).error());
  const Json* when = find_param(params, "when");
  if (upsert) {
    if (auto refused = unreadable_rule(*key, *command, when))
      return std::unexpected(rpc_error(RpcErrorCode::invalid_params, std::move(*refused)));
  }
  const std::filesystem::path path = state.config.state_dir / "keybindings.json";
  Json result = Json::object();
  {
    std::lock_guard lock(config::json_file_lock(path));
    // A file that cannot be read counts as empty; it is kept aside before the new one replaces it.
    std::optional<Json> readable = config::read_keybindings_file(state.config.state_dir);
    Json rules = readable ? std::move(*readable) : Json::array();
    if (const Json* replace = find_param(params, "replace")) remove_matching_keybindings(rules, *replace);
    auto& list = rules.get_ref<Json::array_t&>();
    std::erase_if(list, [&](const Json& rule) { return keybinding_rule_matches(rule, *key, *command, when); });
    if (upsert) {
      if (list.size() >= config::kMaxKeybindingsCount)
        return std::unexpected(rpc_error(RpcErrorCode::rejected, "keybindings.json holds " +
                                                                     std::to_string(config::kMaxKeybindingsCount) +
                                                                     " rules, as many as it may; remove one first"));
      Json rule = Json::object();
      rule["command"] = std::string(*command);
      rule["key"] = std::string(*key);
      if (when) rule["when"] = *when;
      list.push_back(std::move(rule));
      // Rules the file held before, whatever their shape, stay; the file still has to be one the server reads.
      if (contracts::to_pretty_json(rules).size() > config::kMaxKeybindingsFileBytes)
        return std::unexpected(rpc_error(RpcErrorCode::rejected,
                                         "keybindings.json would pass " +
                                             std::to_string(config::kMaxKeybindingsFileBytes / 1024) +
                                             " KiB; remove a rule first"));
    }
    // Only a file of its own is the user's to lose: a link's target is left as it is by the rename.
    std::error_code ec;
    if (!readable && std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
      auto aside = support::set_aside_unreadable(path);
      if (!aside) return std::unexpected(rpc_error(RpcErrorCode::internal, aside.error().to_string()));
      support::log::warn("kavri_server::settings", "keybindings.json could not be read; kept it aside and wrote a new one",
                         {{"path", path}, {"keptAt", *aside}});
    }
    if (auto written = config::write_json_atomically(path, rules); !written)
      return std::unexpected(rpc_error(RpcErrorCode::internal, written.error().to_string()));
    result["issues"] = Json::array();
    result["keybindings"] = config::load_keybindings(state.config);
  }
  publish_server_config_event(state, "keybindingsUpdated", result);
  return result;
}

}  // namespace

void merge_json(Json& target, const Json& patch) {
  if (!target.is_object() || !patch.is_object()) {
    target = patch;
    return;
  }
  for (const auto& [name, value] : patch.items()) {
    auto it = target.find(name);
    if (it != target.end() && it->is_object() && value.is_object()) merge_json(*it, value);
    else target[name] = value;
  }
}

Json rebuild_model_selection(const Json& patch, const Json* previous) {
  Json selection = Json::object();
  for (const std::string_view name : {std::string_view("instanceId"), std::string_view("model")}) {
    if (const Json* given = member(patch, name)) selection[std::string(name)] = *given;
    else if (const Json* kept = previous ? member(*previous, name) : nullptr) selection[std::string(name)] = *kept;
  }
  const Json* given_options = member(patch, "options");
  Json options = Json::array();
  if (patch.contains("instanceId") || patch.contains("model")) {
    // A new selection takes exactly the options sent with it.
    if (given_options && given_options->is_array()) options = *given_options;
  } else {
    const Json* kept = previous ? member(*previous, "options") : nullptr;
    Json base = kept && kept->is_array() ? *kept : Json::array();
    if (given_options && given_options->is_array())
      options = given_options->empty() ? Json::array() : merged_options(std::move(base), *given_options);
    else
      options = std::move(base);
  }
  if (!options.empty()) {
    Json normalised = Json::array();
    for (const Json& element : options) normalised.push_back(normalised_option(element));
    selection["options"] = std::move(normalised);
  }
  return selection;
}

void apply_settings_patch(Json& stored, const Json& patch, const Json* previous) {
  merge_json(stored, patch);
  if (!stored.is_object() || !patch.is_object()) return;
  // These two are whole values: instances or fields missing from the patch disappear.
  for (const std::string_view name : {std::string_view("providerInstances"),
                                      std::string_view("sourceControlWriterModelSelection")}) {
    if (const Json* whole = member(patch, name)) stored[std::string(name)] = *whole;
  }
  const Json* background = member(patch, "backgroundActivity");
  const Json* overrides = background ? member(*background, "overrides") : nullptr;
  if (overrides && background->is_object()) {
    auto it = stored.find("backgroundActivity");
    if (it != stored.end() && it->is_object()) (*it)["overrides"] = *overrides;
  }
  if (const Json* selection = member(patch, "textGenerationModelSelection"); selection && selection->is_object())
    stored["textGenerationModelSelection"] = rebuild_model_selection(*selection, previous);
}

MethodResult handle_settings_method(const AppState& state, std::string_view method, const Json& params,
                                    bool may_choose_programs) {
  if (method == "server.updateSettings") return update_settings(state, params, may_choose_programs);
  if (method == "server.upsertKeybinding") return edit_keybindings(state, true, params);
  if (method == "server.removeKeybinding") return edit_keybindings(state, false, params);
  return std::unexpected(RpcError::unknown_method(method));
}

std::optional<RpcError> settings_change_refusal(const auth::AuthPrincipal& caller, std::string_view method,
                                                const Json& params) {
  if (auth::acts_as_owner(caller)) return std::nullopt;
  if (method == "qlix.installStatusline" || method == "qlix.removeStatusline") {
    // the status line is a program Claude Code runs in the user's terminal
    return rpc_error(RpcErrorCode::forbidden, std::string(claude_config::kClaudeProgramsRefusal));
  }
  // The pool link holds the master token, and the usage token is a credential of its own.
  if (method == "qlix.link" || method == "qlix.unlink" || method == "qlix.getUsageToken")
    return rpc_error(RpcErrorCode::forbidden, "Only the owner can change this machine's account pool link.");
  // Both copy the owner's own sign-ins (Claude's, Codex's) into the pool.
  if (method == "qlix.snapshotLocalAccount" || method == "qlix.importCodexLogin")
    return rpc_error(RpcErrorCode::forbidden, "Only the owner can add this machine's sign-ins to the account pool.");
  if (method == "claudeCode.updateSettings") {
    const std::vector<std::string> keys = claude_config::owner_keys_changed(params);
    if (keys.empty()) return std::nullopt;
    return rpc_error(RpcErrorCode::forbidden, claude_config::owner_keys_refusal(keys));
  }
  if (method == "projects.writeFile") {
    // The write itself judges the resolved target again (workspace_paths.hpp), so a link cannot lead round this.
    const std::optional<std::string_view> relative = optional_str_param(params, "relativePath");
    const auto refused = relative ? claude_config::agent_program_file_refusal(*relative) : std::nullopt;
    if (!refused) return std::nullopt;
    return rpc_error(RpcErrorCode::forbidden, std::string(*refused));
  }
  return std::nullopt;
}

void add_settings_hook(MethodHooks& hooks) {
  hooks.settings_method = [](std::shared_ptr<AppState> state, CallerPrincipal caller, std::string method,
                             Json params) -> boost::asio::awaitable<MethodResult> {
    const Json* patch = method == "server.updateSettings" ? find_param(params, "patch") : nullptr;
    const bool names_instances = patch && member(*patch, "providerInstances");
    const bool may_choose_programs = called_by_owner(caller);
    auto job = [state, method = std::move(method), params = std::move(params), may_choose_programs] {
      return handle_settings_method(*state, method, params, may_choose_programs);
    };
    MethodResult result = co_await support::async::run_blocking(std::move(job));
    if (result && names_instances) {
      // Each instance is one entry of the provider list: clients see an added, renamed, switched or removed
      // instance with this answer rather than at the next refresh.
      auto building = catalog::build_providers(state, catalog::process_catalogs());
      Json providers = co_await std::move(building);
      catalog::publish_providers(*state, std::move(providers));
    }
    co_return result;
  };
}

}  // namespace kavri::server::methods
