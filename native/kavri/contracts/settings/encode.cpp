#include "kavri/contracts/settings/encode.hpp"

#include "kavri/contracts/settings/detail.hpp"

namespace kavri::contracts::settings {

using namespace detail;

namespace {

template <class T>
void put_if(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}
void put_text_or_null(Json& object, const char* key, const std::optional<std::string>& value) {
  object[key] = value ? Json(*value) : Json(nullptr);
}
void put_number_if(Json& object, const char* key, const std::optional<double>& value) {
  if (value) object[key] = number_json(*value);
}

Json overrides_json(const BackgroundActivityOverrides& o) {
  Json out = Json::object();
  put_number_if(out, "automaticGitFetchInterval", o.automatic_git_fetch_interval);
  put_number_if(out, "providerHealthRefreshInterval", o.provider_health_refresh_interval);
  put_number_if(out, "hostPowerMonitorActiveInterval", o.host_power_monitor_active_interval);
  put_number_if(out, "hostPowerMonitorIdleInterval", o.host_power_monitor_idle_interval);
  put_number_if(out, "idleClientTtl", o.idle_client_ttl);
  put_if(out, "pauseWhenHostLocked", o.pause_when_host_locked);
  put_if(out, "pauseWhenHostLowPower", o.pause_when_host_low_power);
  put_if(out, "pauseWhenClientLowPower", o.pause_when_client_low_power);
  put_if(out, "pauseWhenOnBattery", o.pause_when_on_battery);
  return out;
}

Json agent_json(const ClaudeCustomAgent& a) {
  Json out = Json::object();
  out["name"] = a.name;
  out["description"] = a.description;
  out["prompt"] = a.prompt;
  out["tools"] = text_list_json(a.tools);
  out["model"] = a.model;
  return out;
}

Json instance_json(const ProviderInstanceConfig& c) {
  Json out = Json::object();
  out["driver"] = c.driver;
  put_if(out, "displayName", c.display_name);
  put_if(out, "accentColor", c.accent_color);
  if (c.environment) out["environment"] = json_of(*c.environment);
  put_if(out, "enabled", c.enabled);
  if (c.config) out["config"] = json_of(*c.config);
  return out;
}

Json model_json(const ServerProviderModel& m) {
  Json out = Json::object();
  out["slug"] = m.slug;
  out["name"] = m.name;
  put_if(out, "shortName", m.short_name);
  put_if(out, "subProvider", m.sub_provider);
  out["isCustom"] = m.is_custom;
  put_if(out, "isDefault", m.is_default);
  put_if(out, "isLegacy", m.is_legacy);
  out["capabilities"] = m.capabilities ? json_of(*m.capabilities) : Json(nullptr);
  return out;
}

Json command_json(const ServerProviderSlashCommand& c) {
  Json out = Json::object();
  out["name"] = c.name;
  put_if(out, "description", c.description);
  if (c.input_hint) out["input"] = Json{{"hint", *c.input_hint}};
  return out;
}

Json skill_json(const ServerProviderSkill& s) {
  Json out = Json::object();
  out["name"] = s.name;
  put_if(out, "description", s.description);
  out["path"] = s.path;
  put_if(out, "scope", s.scope);
  out["enabled"] = s.enabled;
  put_if(out, "displayName", s.display_name);
  put_if(out, "shortDescription", s.short_description);
  return out;
}

Json issues_json(const std::vector<ServerConfigIssue>& issues) {
  Json out = Json::array();
  for (const auto& i : issues) out.push_back(encode_server_config_issue_value(i));
  return out;
}

}  // namespace

Json encode_background_activity_value(const BackgroundActivitySettings& s) {
  Json out = Json::object();
  out["schemaVersion"] = 1;
  out["profile"] = name_json(s.profile, kBackgroundActivityProfileSelectionNames);
  if (s.base_profile) out["baseProfile"] = name_json(*s.base_profile, kBackgroundActivityProfileNames);
  out["overrides"] = overrides_json(s.overrides);
  return out;
}

Json encode_source_control_writing_style_value(const SourceControlWritingStyleSettings& s) {
  Json out = Json::object();
  out["mode"] = name_json(s.mode, kSourceControlWritingStyleModeNames);
  out["customInstructions"] = s.custom_instructions;
  out["followChangeRequestTemplates"] = s.follow_change_request_templates;
  return out;
}

Json encode_observability_settings_value(const ObservabilitySettings& s) {
  Json out = Json::object();
  out["otlpTracesUrl"] = s.otlp_traces_url;
  out["otlpMetricsUrl"] = s.otlp_metrics_url;
  return out;
}

Json encode_codex_settings_value(const CodexSettings& s) {
  Json out = Json::object();
  out["enabled"] = s.enabled;
  out["binaryPath"] = s.binary_path;
  out["homePath"] = s.home_path;
  out["shadowHomePath"] = s.shadow_home_path;
  out["launchArgs"] = s.launch_args;
  out["customModels"] = text_list_json(s.custom_models);
  return out;
}

Json encode_claude_settings_value(const ClaudeSettings& s) {
  Json out = Json::object();
  out["enabled"] = s.enabled;
  out["binaryPath"] = s.binary_path;
  out["homePath"] = s.home_path;
  out["customModels"] = text_list_json(s.custom_models);
  Json agents = Json::array();
  for (const auto& a : s.custom_agents) agents.push_back(agent_json(a));
  out["customAgents"] = std::move(agents);
  out["launchArgs"] = s.launch_args;
  return out;
}

Json encode_server_settings_value(const ServerSettings& s) {
  Json out = Json::object();
  out["enableAssistantStreaming"] = s.enable_assistant_streaming;
  out["enableProviderUpdateChecks"] = s.enable_provider_update_checks;
  out["backgroundActivity"] = encode_background_activity_value(s.background_activity);
  out["automaticGitFetchInterval"] = number_json(s.automatic_git_fetch_interval);
  out["providerHealthRefreshInterval"] = number_json(s.provider_health_refresh_interval);
  out["backgroundActivityProfile"] = name_json(s.background_activity_profile, kBackgroundActivityProfileNames);
  out["defaultThreadEnvMode"] = name_json(s.default_thread_env_mode, kThreadEnvModeNames);
  out["newWorktreesStartFromOrigin"] = s.new_worktrees_start_from_origin;
  out["addProjectBaseDirectory"] = s.add_project_base_directory;
  out["textGenerationModelSelection"] = model_selection_json(s.text_generation_model_selection);
  out["sourceControlWritingStyle"] = encode_source_control_writing_style_value(s.source_control_writing_style);
  out["sourceControlWriterModelSelection"] = s.source_control_writer_model_selection
                                                 ? model_selection_json(*s.source_control_writer_model_selection)
                                                 : Json(nullptr);
  out["providers"] = Json{{"codex", encode_codex_settings_value(s.providers.codex)},
                          {"claudeAgent", encode_claude_settings_value(s.providers.claude_agent)}};
  Json instances = Json::object();
  for (const auto& [id, config] : s.provider_instances) instances[id] = instance_json(config);
  out["providerInstances"] = std::move(instances);
  out["observability"] = encode_observability_settings_value(s.observability);
  return out;
}

Json encode_server_settings_patch_value(const ServerSettingsPatch& patch) {
  const Json& changes = json_of(patch.changes);
  return changes.is_object() ? changes : Json::object();
}

Json encode_server_settings_error_value(const ServerSettingsError& e) {
  Json out = Json::object();
  out["_tag"] = "ServerSettingsError";
  out["settingsPath"] = e.settings_path;
  out["operation"] = name_json(e.operation, kServerSettingsOperationNames);
  put_if(out, "providerInstanceId", e.provider_instance_id);
  put_if(out, "environmentVariable", e.environment_variable);
  out["cause"] = json_of(e.cause);
  return out;
}

Json encode_version_advisory_value(const ServerProviderVersionAdvisory& a) {
  Json out = Json::object();
  out["status"] = name_json(a.status, kServerProviderVersionAdvisoryStatusNames);
  put_text_or_null(out, "currentVersion", a.current_version);
  put_text_or_null(out, "latestVersion", a.latest_version);
  put_text_or_null(out, "updateCommand", a.update_command);
  out["canUpdate"] = a.can_update;
  put_text_or_null(out, "checkedAt", a.checked_at);
  put_text_or_null(out, "message", a.message);
  return out;
}

Json encode_update_state_value(const ServerProviderUpdateState& s) {
  Json out = Json::object();
  out["status"] = name_json(s.status, kServerProviderUpdateStatusNames);
  put_text_or_null(out, "startedAt", s.started_at);
  put_text_or_null(out, "finishedAt", s.finished_at);
  put_text_or_null(out, "message", s.message);
  put_text_or_null(out, "output", s.output);
  return out;
}

Json encode_server_provider_value(const ServerProvider& p) {
  Json out = Json::object();
  out["instanceId"] = p.instance_id.str();
  out["driver"] = p.driver;
  put_if(out, "displayName", p.display_name);
  put_if(out, "accentColor", p.accent_color);
  put_if(out, "badgeLabel", p.badge_label);
  if (p.continuation_group_key) out["continuation"] = Json{{"groupKey", *p.continuation_group_key}};
  put_if(out, "showInteractionModeToggle", p.show_interaction_mode_toggle);
  put_if(out, "requiresNewThreadForModelChange", p.requires_new_thread_for_model_change);
  out["enabled"] = p.enabled;
  out["installed"] = p.installed;
  put_text_or_null(out, "version", p.version);
  out["status"] = name_json(p.status, kServerProviderStateNames);
  Json auth = Json::object();
  auth["status"] = name_json(p.auth.status, kServerProviderAuthStatusNames);
  put_if(auth, "type", p.auth.type);
  put_if(auth, "label", p.auth.label);
  put_if(auth, "email", p.auth.email);
  out["auth"] = std::move(auth);
  out["checkedAt"] = p.checked_at;
  put_if(out, "message", p.message);
  if (p.availability) out["availability"] = name_json(*p.availability, kServerProviderAvailabilityNames);
  put_if(out, "unavailableReason", p.unavailable_reason);
  Json models = Json::array();
  for (const auto& m : p.models) models.push_back(model_json(m));
  out["models"] = std::move(models);
  Json commands = Json::array();
  for (const auto& c : p.slash_commands) commands.push_back(command_json(c));
  out["slashCommands"] = std::move(commands);
  Json skills = Json::array();
  for (const auto& s : p.skills) skills.push_back(skill_json(s));
  out["skills"] = std::move(skills);
  if (p.version_advisory) out["versionAdvisory"] = encode_version_advisory_value(*p.version_advisory);
  if (p.update_state) out["updateState"] = encode_update_state_value(*p.update_state);
  return out;
}

Json encode_server_providers_value(const std::vector<ServerProvider>& providers) {
  Json out = Json::array();
  for (const auto& p : providers) out.push_back(encode_server_provider_value(p));
  return out;
}

Json encode_server_config_issue_value(const ServerConfigIssue& issue) {
  Json out = Json::object();
  const bool entry = issue.kind == ServerConfigIssue::Kind::InvalidEntry;
  out["kind"] = entry ? "keybindings.invalid-entry" : "keybindings.malformed-config";
  out["message"] = issue.message;
  if (entry && issue.index) out["index"] = number_json(*issue.index);
  return out;
}

Json encode_server_observability_value(const ServerObservability& o) {
  Json out = Json::object();
  out["logsDirectoryPath"] = o.logs_directory_path;
  out["localTracingEnabled"] = o.local_tracing_enabled;
  put_if(out, "otlpTracesUrl", o.otlp_traces_url);
  out["otlpTracesEnabled"] = o.otlp_traces_enabled;
  put_if(out, "otlpMetricsUrl", o.otlp_metrics_url);
  out["otlpMetricsEnabled"] = o.otlp_metrics_enabled;
  return out;
}

Json encode_server_config_value(const ServerConfig& c) {
  Json out = Json::object();
  out["environment"] = json_of(c.environment);
  out["auth"] = json_of(c.auth);
  out["cwd"] = c.cwd;
  out["keybindingsConfigPath"] = c.keybindings_config_path;
  out["keybindings"] = json_of(c.keybindings);
  out["issues"] = issues_json(c.issues);
  out["providers"] = encode_server_providers_value(c.providers);
  out["availableEditors"] = text_list_json(c.available_editors);
  out["observability"] = encode_server_observability_value(c.observability);
  out["settings"] = encode_server_settings_value(c.settings);
  put_if(out, "shellResumeCompletionMarker", c.shell_resume_completion_marker);
  put_if(out, "threadResumeCompletionMarker", c.thread_resume_completion_marker);
  put_if(out, "threadSnapshotPagination", c.thread_snapshot_pagination);
  return out;
}

Json encode_server_config_stream_event_value(const ServerConfigStreamEvent& e) {
  using Type = ServerConfigStreamEvent::Type;
  Json out = Json::object();
  out["version"] = 1;
  switch (e.type) {
    case Type::Snapshot:
      out["type"] = "snapshot";
      out["config"] = e.config ? encode_server_config_value(*e.config) : Json(nullptr);
      break;
    case Type::KeybindingsUpdated:
      out["type"] = "keybindingsUpdated";
      out["payload"] = Json{{"keybindings", json_of(e.keybindings)}, {"issues", issues_json(e.issues)}};
      break;
    case Type::ProviderStatuses:
      out["type"] = "providerStatuses";
      out["payload"] = Json{{"providers", encode_server_providers_value(e.providers)}};
      break;
    case Type::SettingsUpdated:
      out["type"] = "settingsUpdated";
      out["payload"] =
          Json{{"settings", e.settings ? encode_server_settings_value(*e.settings) : Json(nullptr)}};
      break;
  }
  return out;
}

}  // namespace kavri::contracts::settings
