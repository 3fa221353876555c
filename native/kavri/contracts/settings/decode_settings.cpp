// Decoding of the server settings document, its patch and the settings error.
#include <utility>

#include "kavri/contracts/settings/decode.hpp"
#include "kavri/contracts/settings/detail.hpp"
#include "kavri/contracts/settings/encode.hpp"

namespace kavri::contracts::settings {
namespace {

using namespace detail;

constexpr FieldSpec kOverrideFields[] = {
    {"automaticGitFetchInterval", Presence::Defaulted},     {"providerHealthRefreshInterval", Presence::Defaulted},
    {"hostPowerMonitorActiveInterval", Presence::Defaulted}, {"hostPowerMonitorIdleInterval", Presence::Defaulted},
    {"idleClientTtl", Presence::Defaulted},                  {"pauseWhenHostLocked", Presence::Defaulted},
    {"pauseWhenHostLowPower", Presence::Defaulted},          {"pauseWhenClientLowPower", Presence::Defaulted},
    {"pauseWhenOnBattery", Presence::Defaulted}};
constexpr RecordSpec kOverrides{"struct BackgroundActivityOverrides", kOverrideFields};

template <class Src>
DecodeStatus read_overrides(Src& src, BackgroundActivityOverrides& out) {
  return read_object(src, kOverrides, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: return put(out.automatic_git_fetch_interval, read_with(f, number_of));
      case 1: return put(out.provider_health_refresh_interval, read_with(f, number_of));
      case 2: return put(out.host_power_monitor_active_interval, read_with(f, number_of));
      case 3: return put(out.host_power_monitor_idle_interval, read_with(f, number_of));
      case 4: return put(out.idle_client_ttl, read_with(f, number_of));
      case 5: return put(out.pause_when_host_locked, read_with(f, bool_of));
      case 6: return put(out.pause_when_host_low_power, read_with(f, bool_of));
      case 7: return put(out.pause_when_client_low_power, read_with(f, bool_of));
      default: return put(out.pause_when_on_battery, read_with(f, bool_of));
    }
  });
}

Decoded<bool> schema_version_of(const Content& v) {
  if (!v.is_number()) return decode_fail(invalid_type(describe_content(v), "the number 1"));
  if (v.get<double>() != 1.0) return decode_fail(invalid_value(describe_content(v), "the number 1"));
  return true;
}

constexpr FieldSpec kActivityFields[] = {{"schemaVersion", Presence::Defaulted},
                                         {"profile", Presence::Defaulted},
                                         {"baseProfile", Presence::Defaulted},
                                         {"overrides", Presence::Defaulted}};
constexpr RecordSpec kActivity{"struct BackgroundActivitySettings", kActivityFields};

template <class Src>
DecodeStatus read_activity(Src& src, BackgroundActivitySettings& out) {
  return read_object(src, kActivity, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: {
        bool ignored = false;
        return put(ignored, read_with(f, schema_version_of));
      }
      case 1:
        return put(out.profile, read_with(f, [](const Content& v) {
                     return enum_of<BackgroundActivityProfileSelection>(v, kBackgroundActivityProfileSelectionNames);
                   }));
      case 2:
        return put(out.base_profile, read_with(f, [](const Content& v) {
                     return enum_of<BackgroundActivityProfile>(v, kBackgroundActivityProfileNames);
                   }));
      default: return read_overrides(f, out.overrides);
    }
  });
}

constexpr FieldSpec kStyleFields[] = {{"mode", Presence::Defaulted},
                                      {"customInstructions", Presence::Defaulted},
                                      {"followChangeRequestTemplates", Presence::Defaulted}};
constexpr RecordSpec kStyle{"struct SourceControlWritingStyleSettings", kStyleFields};

template <class Src>
DecodeStatus read_style(Src& src, SourceControlWritingStyleSettings& out) {
  return read_object(src, kStyle, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0:
        return put(out.mode, read_with(f, [](const Content& v) {
                     return enum_of<SourceControlWritingStyleMode>(v, kSourceControlWritingStyleModeNames);
                   }));
      case 1: return put(out.custom_instructions, read_with(f, trimmed_of));
      default: return put(out.follow_change_request_templates, read_with(f, bool_of));
    }
  });
}

constexpr FieldSpec kObservabilitySettingsFields[] = {{"otlpTracesUrl", Presence::Defaulted},
                                              {"otlpMetricsUrl", Presence::Defaulted}};
constexpr RecordSpec kObservabilitySettings{"struct ObservabilitySettings", kObservabilitySettingsFields};

template <class Src>
DecodeStatus read_observability(Src& src, ObservabilitySettings& out) {
  return read_object(src, kObservabilitySettings, [&](std::size_t i, auto& f) -> DecodeStatus {
    if (i == 0) return put(out.otlp_traces_url, read_with(f, trimmed_of));
    return put(out.otlp_metrics_url, read_with(f, trimmed_of));
  });
}

// Trimmed; a blank path, like an absent one, falls back to the driver's own command.
auto binary_path_of(std::string_view fallback) {
  return [fallback](const Content& v) -> Decoded<std::string> {
    auto s = trimmed_of(v);
    if (s && s->empty()) return std::string(fallback);
    return s;
  };
}

constexpr FieldSpec kCodexFields[] = {{"enabled", Presence::Defaulted},        {"binaryPath", Presence::Defaulted},
                                      {"homePath", Presence::Defaulted},       {"shadowHomePath", Presence::Defaulted},
                                      {"launchArgs", Presence::Defaulted},     {"customModels", Presence::Defaulted}};
constexpr RecordSpec kCodex{"struct CodexSettings", kCodexFields};

template <class Src>
DecodeStatus read_codex(Src& src, CodexSettings& out) {
  return read_object(src, kCodex, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: return put(out.enabled, read_with(f, bool_of));
      case 1: return put(out.binary_path, read_with(f, binary_path_of("codex")));
      case 2: return put(out.home_path, read_with(f, trimmed_of));
      case 3: return put(out.shadow_home_path, read_with(f, trimmed_of));
      case 4: return put(out.launch_args, read_with(f, trimmed_of));
      default: return put(out.custom_models, read_with(f, text_list_of));
    }
  });
}

constexpr FieldSpec kAgentFields[] = {{"name", Presence::Defaulted},
                                      {"description", Presence::Defaulted},
                                      {"prompt", Presence::Defaulted},
                                      {"tools", Presence::Defaulted},
                                      {"model", Presence::Defaulted}};
constexpr RecordSpec kAgent{"struct ClaudeCustomAgent", kAgentFields};

template <class Src>
DecodeStatus read_agent(Src& src, ClaudeCustomAgent& out) {
  return read_object(src, kAgent, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: return put(out.name, read_with(f, trimmed_of));
      case 1: return put(out.description, read_with(f, trimmed_of));
      case 2: return put(out.prompt, read_with(f, text_of));
      case 3: return put(out.tools, read_with(f, text_list_of));
      default: return put(out.model, read_with(f, trimmed_of));
    }
  });
}

constexpr FieldSpec kClaudeFields[] = {{"enabled", Presence::Defaulted},      {"binaryPath", Presence::Defaulted},
                                       {"homePath", Presence::Defaulted},     {"customModels", Presence::Defaulted},
                                       {"customAgents", Presence::Defaulted}, {"launchArgs", Presence::Defaulted}};
constexpr RecordSpec kClaude{"struct ClaudeSettings", kClaudeFields};

template <class Src>
DecodeStatus read_claude(Src& src, ClaudeSettings& out) {
  return read_object(src, kClaude, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: return put(out.enabled, read_with(f, bool_of));
      case 1: return put(out.binary_path, read_with(f, binary_path_of("claude")));
      case 2: return put(out.home_path, read_with(f, trimmed_of));
      case 3: return put(out.custom_models, read_with(f, text_list_of));
      case 4: return read_list(f, out.custom_agents, [](auto& e, ClaudeCustomAgent& a) { return read_agent(e, a); });
      default: return put(out.launch_args, read_with(f, text_of));
    }
  });
}

constexpr FieldSpec kProvidersFields[] = {{"codex", Presence::Defaulted}, {"claudeAgent", Presence::Defaulted}};
constexpr RecordSpec kProviders{"struct ServerProviderSettings", kProvidersFields};

template <class Src>
DecodeStatus read_provider_settings(Src& src, ServerProviderSettings& out) {
  return read_object(src, kProviders, [&](std::size_t i, auto& f) -> DecodeStatus {
    if (i == 0) return read_codex(f, out.codex);
    return read_claude(f, out.claude_agent);
  });
}

// ---- provider instances ----

bool is_variable_name(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  auto head = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!head(s[0])) return false;
  for (char c : s)
    if (!head(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

constexpr FieldSpec kVariableFields[] = {{"name"},
                                         {"value", Presence::Defaulted},
                                         {"sensitive", Presence::Defaulted},
                                         {"valueRedacted", Presence::Defaulted}};
constexpr RecordSpec kVariable{"struct ProviderInstanceEnvironmentVariable", kVariableFields};

// One environment variable of an instance, with its defaults filled in.
Decoded<Json> variable_of(const Content& v) {
  Json out = Json::object();
  out["value"] = "";
  out["sensitive"] = false;
  auto st = read_object(v, kVariable, [&](std::size_t i, const Content& f) -> DecodeStatus {
    switch (i) {
      case 0: {
        std::string name;
        if (auto s = put(name, trimmed_nonempty_of(f)); !s) return s;
        if (!is_variable_name(name))
          return decode_fail(invalid_value(Unexpected::of_string(name), "an environment variable name"));
        out["name"] = std::move(name);
        return {};
      }
      case 1: return put(out["value"], text_of(f));
      case 2: return put(out["sensitive"], bool_of(f));
      default: return put(out["valueRedacted"], bool_of(f));
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

constexpr FieldSpec kInstanceFields[] = {{"driver"},
                                         {"displayName", Presence::Defaulted},
                                         {"accentColor", Presence::Defaulted},
                                         {"environment", Presence::Defaulted},
                                         {"enabled", Presence::Defaulted},
                                         {"config", Presence::Defaulted}};
constexpr RecordSpec kInstance{"struct ProviderInstanceConfig", kInstanceFields};

Decoded<ProviderInstanceConfig> instance_of(const Content& v) {
  ProviderInstanceConfig out;
  auto st = read_object(v, kInstance, [&](std::size_t i, const Content& f) -> DecodeStatus {
    switch (i) {
      case 0: return put(out.driver, slug_of(f));
      case 1: return put(out.display_name, trimmed_nonempty_of(f));
      case 2: return put(out.accent_color, trimmed_nonempty_of(f));
      case 3: {
        std::vector<Json> variables;
        auto s = read_list(f, variables, [](const Content& e, Json& item) { return put(item, variable_of(e)); });
        if (!s) return s;
        Json list = Json::array();
        for (auto& item : variables) list.push_back(std::move(item));
        out.environment = make_json_value(std::move(list));
        return {};
      }
      case 4: return put(out.enabled, bool_of(f));
      default: out.config = make_json_value(f); return {};
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

// Every key must be an instance id as written (a key is not trimmed); one bad key or entry fails the map.
Decoded<std::map<std::string, ProviderInstanceConfig>> instances_of(const Content& v) {
  if (!v.is_object()) return decode_fail(invalid_type(describe_content(v), "a map"));
  std::map<std::string, ProviderInstanceConfig> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto key = slug_of(Content(it.key()));
    if (!key || *key != it.key())
      return decode_fail(invalid_value(Unexpected::of_string(it.key()), "a provider instance id"));
    auto entry = instance_of(it.value());
    if (!entry) return std::unexpected(entry.error());
    out.emplace(it.key(), std::move(*entry));
  }
  return out;
}

// ---- the document ----

constexpr FieldSpec kSettingsFields[] = {
    {"enableAssistantStreaming", Presence::Defaulted},
    {"enableProviderUpdateChecks", Presence::Defaulted},
    {"backgroundActivity", Presence::Defaulted},
    {"automaticGitFetchInterval", Presence::Defaulted},
    {"providerHealthRefreshInterval", Presence::Defaulted},
    {"backgroundActivityProfile", Presence::Defaulted},
    {"defaultThreadEnvMode", Presence::Defaulted},
    {"newWorktreesStartFromOrigin", Presence::Defaulted},
    {"addProjectBaseDirectory", Presence::Defaulted},
    {"textGenerationModelSelection", Presence::Defaulted},
    {"sourceControlWritingStyle", Presence::Defaulted},
    {"sourceControlWriterModelSelection", Presence::Defaulted},
    {"providers", Presence::Defaulted},
    {"providerInstances", Presence::Defaulted},
    {"observability", Presence::Defaulted},
};
constexpr RecordSpec kSettings{"struct ServerSettings", kSettingsFields};

template <class Src>
DecodeStatus read_settings(Src& src, ServerSettings& out) {
  return read_object(src, kSettings, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: return put(out.enable_assistant_streaming, read_with(f, bool_of));
      case 1: return put(out.enable_provider_update_checks, read_with(f, bool_of));
      case 2: return read_activity(f, out.background_activity);
      case 3: return put(out.automatic_git_fetch_interval, read_with(f, number_of));
      case 4: return put(out.provider_health_refresh_interval, read_with(f, number_of));
      case 5:
        return put(out.background_activity_profile, read_with(f, [](const Content& v) {
                     return enum_of<BackgroundActivityProfile>(v, kBackgroundActivityProfileNames);
                   }));
      case 6:
        return put(out.default_thread_env_mode,
                   read_with(f, [](const Content& v) { return enum_of<ThreadEnvMode>(v, kThreadEnvModeNames); }));
      case 7: return put(out.new_worktrees_start_from_origin, read_with(f, bool_of));
      case 8: return put(out.add_project_base_directory, read_with(f, trimmed_of));
      case 9: return put(out.text_generation_model_selection, read_with(f, model_selection_of));
      case 10: return read_style(f, out.source_control_writing_style);
      case 11: return put(out.source_control_writer_model_selection, read_with(f, nullable(model_selection_of)));
      case 12: return read_provider_settings(f, out.providers);
      case 13: return put(out.provider_instances, read_with(f, instances_of));
      default: return read_observability(f, out.observability);
    }
  });
}

template <class T, class Src, class F>
Decoded<T> run_decode(Src& src, F&& read) {
  T out;
  if (auto st = read(src, out); !st) return std::unexpected(std::move(st).error());
  return out;
}

// ---- the patch ----

// The normalised value of one key of a record whose every key has a default: the record is read from
// {key: value} and the key's value taken from its encoding.
template <class Record, class Read, class Encode>
Decoded<Json> normalised_member(const std::string& key, const Content& value, Read read, Encode encode) {
  Json single = Json::object();
  single[key] = value;
  Record record;
  if (auto st = read(single, record); !st) return std::unexpected(std::move(st).error());
  return encode(record)[key];
}

// A partial record: each listed inner key that is given, normalised; unlisted keys dropped.
template <class Record, class Read, class Encode>
Decoded<Json> partial_of(const Content& v, const RecordSpec& spec, Read read, Encode encode) {
  if (auto st = require_object(v, spec.expecting); !st) return std::unexpected(std::move(st).error());
  Json out = Json::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (match_record_field(spec, it.key()) == spec.fields.size()) continue;
    auto member = normalised_member<Record>(it.key(), it.value(), read, encode);
    if (!member) return std::unexpected(member.error());
    out[it.key()] = std::move(*member);
  }
  return out;
}

Decoded<Json> selection_patch_of(const Content& v) {
  static constexpr FieldSpec kFields[] = {{"instanceId", Presence::Defaulted},
                                          {"model", Presence::Defaulted},
                                          {"options", Presence::Defaulted}};
  static constexpr RecordSpec kSpec{"struct ModelSelectionPatch", kFields};
  Json out = Json::object();
  auto st = read_object(v, kSpec, [&](std::size_t i, const Content& f) -> DecodeStatus {
    if (i == 0) return put(out["instanceId"], slug_of(f));
    if (i == 1) return put(out["model"], trimmed_nonempty_of(f));
    std::vector<ProviderOptionSelection> options;
    if (auto s = put(options, option_selections_of(f)); !s) return s;
    ModelSelection carrier;
    carrier.options = std::move(options);
    out["options"] = model_selection_json(carrier)["options"];
    return {};
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

// In a patch the paths and launch arguments are plain trimmed text: an emptied field is sent as "".
Decoded<Json> driver_patch_of(const Content& v, bool codex) {
  static constexpr FieldSpec kCodexPatch[] = {{"enabled"},    {"binaryPath"},     {"homePath"},
                                              {"launchArgs"}, {"shadowHomePath"}, {"customModels"}};
  static constexpr FieldSpec kClaudePatch[] = {{"enabled"},    {"binaryPath"},   {"homePath"},
                                               {"launchArgs"}, {"customModels"}, {"customAgents"}};
  static constexpr RecordSpec kCodexSpec{"struct CodexSettingsPatch", kCodexPatch};
  static constexpr RecordSpec kClaudeSpec{"struct ClaudeSettingsPatch", kClaudePatch};
  const RecordSpec& spec = codex ? kCodexSpec : kClaudeSpec;
  if (auto st = require_object(v, spec.expecting); !st) return std::unexpected(std::move(st).error());
  Json out = Json::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const std::size_t i = match_record_field(spec, key);
    if (i == spec.fields.size()) continue;
    DecodeStatus st;
    if (i == 0) st = put(out[key], bool_of(it.value()));
    else if (i < 5 && !(i == 4 && !codex)) st = put(out[key], trimmed_of(it.value()));
    else if (key == "customModels") {
      std::vector<std::string> models;
      st = put(models, text_list_of(it.value()));
      if (st) out[key] = text_list_json(models);
    } else {
      ClaudeSettings carrier;
      st = read_list(it.value(), carrier.custom_agents,
                     [](const Content& e, ClaudeCustomAgent& a) { return read_agent(e, a); });
      if (st) out[key] = encode_claude_settings_value(carrier)[key];
    }
    if (!st) return std::unexpected(std::move(st).error());
  }
  return out;
}

Decoded<Json> providers_patch_of(const Content& v) {
  if (auto st = require_object(v, "struct ServerProviderSettingsPatch"); !st) return std::unexpected(st.error());
  Json out = Json::object();
  for (const char* driver : {"codex", "claudeAgent"}) {
    auto it = v.find(driver);
    if (it == v.end()) continue;
    auto member = driver_patch_of(*it, std::string_view(driver) == "codex");
    if (!member) return std::unexpected(member.error());
    out[driver] = std::move(*member);
  }
  return out;
}

Decoded<ServerSettingsPatch> patch_of(const Content& v) {
  if (auto st = require_object(v, "struct ServerSettingsPatch"); !st) return std::unexpected(st.error());
  Json out = Json::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    if (match_record_field(kSettings, key) == kSettings.fields.size()) continue;
    Decoded<Json> member;
    if (key == "backgroundActivity") {
      member = partial_of<BackgroundActivitySettings>(
          it.value(), kActivity, [](const Content& s, auto& r) { return read_activity(s, r); },
          encode_background_activity_value);
    } else if (key == "sourceControlWritingStyle") {
      member = partial_of<SourceControlWritingStyleSettings>(
          it.value(), kStyle, [](const Content& s, auto& r) { return read_style(s, r); },
          encode_source_control_writing_style_value);
    } else if (key == "observability") {
      member = partial_of<ObservabilitySettings>(
          it.value(), kObservabilitySettings, [](const Content& s, auto& r) { return read_observability(s, r); },
          encode_observability_settings_value);
    } else if (key == "textGenerationModelSelection") {
      member = selection_patch_of(it.value());
    } else if (key == "providers") {
      member = providers_patch_of(it.value());
    } else {
      member = normalised_member<ServerSettings>(
          key, it.value(), [](const Content& s, auto& r) { return read_settings(s, r); }, encode_server_settings_value);
    }
    if (!member) return std::unexpected(member.error());
    out[key] = std::move(*member);
  }
  return ServerSettingsPatch{make_json_value(std::move(out))};
}

// ---- the error ----

constexpr FieldSpec kErrorFields[] = {{"_tag"},
                                      {"settingsPath"},
                                      {"operation"},
                                      {"providerInstanceId", Presence::Defaulted},
                                      {"environmentVariable", Presence::Defaulted},
                                      {"cause"}};
constexpr RecordSpec kError{"struct ServerSettingsError", kErrorFields};

Decoded<bool> error_tag_of(const Content& v) {
  if (!v.is_string()) return decode_fail(invalid_type(describe_content(v), "a string"));
  if (v.get_ref<const std::string&>() != "ServerSettingsError")
    return decode_fail(invalid_value(describe_content(v), "the tag \"ServerSettingsError\""));
  return true;
}

template <class Src>
DecodeStatus read_error(Src& src, ServerSettingsError& out) {
  return read_object(src, kError, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: {
        bool ignored = false;
        return put(ignored, read_with(f, error_tag_of));
      }
      case 1: return put(out.settings_path, read_with(f, text_of));
      case 2:
        return put(out.operation, read_with(f, [](const Content& v) {
                     return enum_of<ServerSettingsOperation>(v, kServerSettingsOperationNames);
                   }));
      case 3: return put(out.provider_instance_id, read_with(f, text_of));
      case 4: return put(out.environment_variable, read_with(f, text_of));
      default: {
        Content cause;
        if (auto st = put(cause, read_with(f, any_of)); !st) return st;
        out.cause = make_json_value(std::move(cause));
        return {};
      }
    }
  });
}

}  // namespace

ModelSelection default_text_generation_model_selection() {
  ModelSelection s;
  s.instance_id = ProviderInstanceId::trusted("codex");
  s.model = std::string(kDefaultTextGenerationModel);
  s.options = std::vector<ProviderOptionSelection>{
      {"reasoningEffort", std::string(kDefaultTextGenerationReasoningEffort)}};
  return s;
}

std::string server_settings_error_message(const ServerSettingsError& error) {
  std::string out = "Server settings ";
  out += kServerSettingsOperationNames[static_cast<std::size_t>(error.operation)];
  out += " failed";
  if (error.provider_instance_id) out += " for provider " + *error.provider_instance_id;
  if (error.environment_variable) out += " and environment variable " + *error.environment_variable;
  out += " at " + error.settings_path + ".";
  return out;
}

Decoded<ServerSettings> decode_server_settings_json(JsonReader& r) {
  return run_decode<ServerSettings>(r, [](auto& s, auto& o) { return read_settings(s, o); });
}
Decoded<ServerSettings> decode_server_settings_content(const Content& v) {
  return run_decode<ServerSettings>(v, [](auto& s, auto& o) { return read_settings(s, o); });
}
Decoded<CodexSettings> decode_codex_settings_json(JsonReader& r) {
  return run_decode<CodexSettings>(r, [](auto& s, auto& o) { return read_codex(s, o); });
}
Decoded<CodexSettings> decode_codex_settings_content(const Content& v) {
  return run_decode<CodexSettings>(v, [](auto& s, auto& o) { return read_codex(s, o); });
}
Decoded<ClaudeSettings> decode_claude_settings_json(JsonReader& r) {
  return run_decode<ClaudeSettings>(r, [](auto& s, auto& o) { return read_claude(s, o); });
}
Decoded<ClaudeSettings> decode_claude_settings_content(const Content& v) {
  return run_decode<ClaudeSettings>(v, [](auto& s, auto& o) { return read_claude(s, o); });
}

Decoded<ServerSettingsPatch> decode_server_settings_patch_json(JsonReader& r) {
  if (auto st = require_object(r, "struct ServerSettingsPatch"); !st) return std::unexpected(st.error());
  auto value = r.read_content();
  if (!value) return std::unexpected(value.error());
  auto patch = patch_of(*value);
  if (!patch) return std::unexpected(r.locate(std::move(patch).error()));
  return patch;
}
Decoded<ServerSettingsPatch> decode_server_settings_patch_content(const Content& v) { return patch_of(v); }

Decoded<ServerSettings> apply_server_settings_patch(const ServerSettings& current, const ServerSettingsPatch& patch) {
  Json document = encode_server_settings_value(current);
  const Json& changes = json_of(patch.changes);
  if (!changes.is_object()) return current;
  auto merge = [](Json& base, const Json& change) {
    if (!base.is_object()) base = Json::object();
    for (auto it = change.begin(); it != change.end(); ++it) base[it.key()] = it.value();
  };
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    const std::string& key = it.key();
    if (key == "providers") {
      for (auto d = it.value().begin(); d != it.value().end(); ++d) merge(document["providers"][d.key()], d.value());
    } else if (key == "backgroundActivity" || key == "sourceControlWritingStyle" || key == "observability" ||
               key == "textGenerationModelSelection") {
      merge(document[key], it.value());
    } else {
      document[key] = it.value();
    }
  }
  return decode_server_settings_content(document);
}

Decoded<ServerSettingsError> decode_server_settings_error_json(JsonReader& r) {
  return run_decode<ServerSettingsError>(r, [](auto& s, auto& o) { return read_error(s, o); });
}
Decoded<ServerSettingsError> decode_server_settings_error_content(const Content& v) {
  return run_decode<ServerSettingsError>(v, [](auto& s, auto& o) { return read_error(s, o); });
}

}  // namespace kavri::contracts::settings
