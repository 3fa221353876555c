#include "kavri/contracts/settings/encode.hpp"

#include "kavri/contracts/settings/fields.hpp"

namespace kavri::contracts::settings {

using support::Json;

// Each record from its description in fields.hpp, the one it is read by.
Json encode_background_activity_value(const BackgroundActivitySettings& s) { return value_tree(s); }
Json encode_source_control_writing_style_value(const SourceControlWritingStyleSettings& s) { return value_tree(s); }
Json encode_observability_settings_value(const ObservabilitySettings& s) { return value_tree(s); }
Json encode_codex_settings_value(const CodexSettings& s) { return value_tree(s); }
Json encode_claude_settings_value(const ClaudeSettings& s) { return value_tree(s); }
Json encode_server_settings_value(const ServerSettings& s) { return value_tree(s); }

Json encode_server_settings_patch_value(const ServerSettingsPatch& patch) {
  const Json& changes = json_of(patch.changes);
  return changes.is_object() ? changes : Json::object();
}

Json encode_server_settings_error_value(const ServerSettingsError& e) { return value_tree(e); }
Json encode_version_advisory_value(const ServerProviderVersionAdvisory& a) { return value_tree(a); }
Json encode_update_state_value(const ServerProviderUpdateState& s) { return value_tree(s); }
Json encode_server_provider_value(const ServerProvider& p) { return value_tree(p); }
Json encode_server_providers_value(const std::vector<ServerProvider>& providers) { return value_tree(providers); }

Json encode_server_config_issue_value(const ServerConfigIssue& issue) { return value_tree(issue); }
Json encode_server_observability_value(const ServerObservability& o) { return value_tree(o); }
Json encode_server_config_value(const ServerConfig& c) { return value_tree(c); }

// Every item has `version` 1 and is told apart by `type`; its record is under `config` or `payload`.
Json encode_server_config_stream_event_value(const ServerConfigStreamEvent& e) {
  using Type = ServerConfigStreamEvent::Type;
  Json out = Json::object();
  out["version"] = 1;
  out["type"] = std::string(enum_names(e.type)[static_cast<std::size_t>(e.type)]);
  switch (e.type) {
    case Type::Snapshot:
      out["config"] = value_tree(e.config);
      break;
    case Type::KeybindingsUpdated:
      out["payload"] = Json{{"keybindings", json_of(e.keybindings)}, {"issues", value_tree(e.issues)}};
      break;
    case Type::ProviderStatuses:
      out["payload"] = Json{{"providers", value_tree(e.providers)}};
      break;
    case Type::SettingsUpdated:
      out["payload"] = Json{{"settings", value_tree(e.settings)}};
      break;
  }
  return out;
}

}  // namespace kavri::contracts::settings
