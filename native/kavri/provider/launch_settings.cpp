#include "kavri/provider/launch_settings.hpp"

#include <algorithm>
#include <utility>

#include "kavri/support/files.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::provider {

namespace {

using support::Json;

constexpr std::string_view kTarget = "kavri_provider::settings";

std::optional<std::string> trimmed_text(const Json& object, std::string_view key) {
  const Json* value = support::find_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  std::string_view trimmed = support::trim_unicode_white_space(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// (name, agent object) of a usable element.
std::optional<std::pair<std::string, Json>> custom_agent(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto name = trimmed_text(element, "name");
  auto prompt = trimmed_text(element, "prompt");
  if (!name || !prompt) return std::nullopt;
  Json agent = Json::object();
  agent["description"] = trimmed_text(element, "description").value_or(*name);
  if (auto model = trimmed_text(element, "model")) agent["model"] = *model;
  agent["prompt"] = *prompt;
  if (const Json* tools = support::find_member(element, "tools"); tools && tools->is_array()) {
    Json kept = Json::array();
    for (const Json& tool : *tools) {
      if (!tool.is_string()) continue;
      std::string_view trimmed = support::trim_unicode_white_space(tool.get_ref<const std::string&>());
      if (!trimmed.empty()) kept.push_back(std::string(trimmed));
    }
    if (!kept.empty()) agent["tools"] = std::move(kept);
  }
  return std::pair{std::move(*name), std::move(agent)};
}

// The parsed settings file; none when there is none or it is not readable UTF-8 text or not JSON.
std::optional<Json> read_settings_json(const std::optional<std::filesystem::path>& settings_path) {
  if (!settings_path) return std::nullopt;
  auto text = support::read_file(*settings_path);
  if (!text || !support::process::is_valid_utf8(*text)) return std::nullopt;
  auto parsed = support::parse_json(*text);
  if (!parsed) {
    support::log::warn(kTarget, "settings.json is not valid JSON; launch settings ignored",
                       {{"path", *settings_path}});
    return std::nullopt;
  }
  return std::move(*parsed);
}

const Json* settings_object(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

}  // namespace

std::vector<std::string> split_launch_args(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t blank = support::unicode_white_space_at(text, i)) {
      if (!current.empty()) words.push_back(std::exchange(current, {}));
      i += blank;
      continue;
    }
    current.push_back(text[i]);
    ++i;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

InstanceLaunchFile read_instance_launch_file(const std::optional<std::filesystem::path>& settings_path,
                                             std::string_view instance_id) {
  InstanceLaunchFile file;
  const std::optional<Json> root = read_settings_json(settings_path);
  if (!root) return file;
  if (const Json* instances = settings_object(*root, "providerInstances"))
    if (const Json* configured = settings_object(*instances, instance_id))
      file.driver = trimmed_text(*configured, "driver");

  const Json* providers = settings_object(*root, "providers");
  const Json* instance = providers ? settings_object(*providers, instance_id) : nullptr;
  if (!instance) return file;
  LaunchSettings& settings = file.settings;
  if (const Json* args = support::find_member(*instance, "launchArgs"); args && args->is_string())
    settings.launch_args = split_launch_args(args->get_ref<const std::string&>());

  if (const Json* agents = support::find_member(*instance, "customAgents"); agents && agents->is_array()) {
    std::vector<std::pair<std::string, Json>> pairs;
    for (const Json& element : *agents)
      if (auto agent = custom_agent(element)) pairs.push_back(std::move(*agent));
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return support::ByteLess{}(a.first, b.first); });
    Json by_name = Json::object();
    for (auto& [name, agent] : pairs) by_name[name] = std::move(agent);  // the later one with a name wins
    if (!by_name.empty()) settings.agents_json = support::to_json_text(by_name);
  }
  return file;
}

LaunchSettings read_launch_settings(const std::optional<std::filesystem::path>& settings_path,
                                    std::string_view instance_id) {
  return read_instance_launch_file(settings_path, instance_id).settings;
}

}  // namespace kavri::provider
