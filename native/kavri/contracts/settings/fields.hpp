// The fields of the settings and configuration records, each declared once: their decoders
// (decode_settings.cpp, decode_config.cpp) read them and their value trees (encode.cpp) are written from these
// descriptions (json/record_fields.hpp). Every record is a JSON object; its scalars are checked by the
// settings' own checks (detail.hpp), and unlisted keys are ignored. Only implementation files include this header.
#pragma once

#include <map>
#include <string>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/settings/detail.hpp"

namespace kavri::contracts::settings {

namespace detail {

// The interface refuses a resolved keybinding list longer than this.
inline constexpr std::size_t kMaxKeybindings = 256;

Decoded<std::string> output_of(const Content& v);
Decoded<Content> object_value_of(const Content& v);
Decoded<Content> keybindings_of(const Content& v);
Decoded<bool> number_one_of(const Content& v);
Decoded<bool> error_tag_of(const Content& v);
// One environment variable of an instance, with its defaults filled in.
Decoded<support::Json> variables_of(const Content& v);
Decoded<std::map<std::string, ProviderInstanceConfig>> instances_of(const Content& v);
Decoded<std::vector<std::string>> editors_of(const Content& v);
// Trimmed; a blank path, like an absent one, falls back to the driver's own command.
Decoded<std::string> codex_binary_path_of(const Content& v);
Decoded<std::string> claude_binary_path_of(const Content& v);
// The instance id of a provider status: checked like a slug, kept as given.
Decoded<ProviderInstanceId> instance_id_of(const Content& v);
Decoded<JsonValue> any_value_of(const Content& v);

}  // namespace detail

using detail::by_name;
using detail::check;
using detail::opaque;
using detail::present;
using detail::strict_list;
using detail::tolerant_list;

// ---- server settings ----

KAVRI_DESCRIBE(BackgroundActivityOverrides, "struct BackgroundActivityOverrides", objects_only,
               field_if("automaticGitFetchInterval", &T::automatic_git_fetch_interval).with(check(detail::number_of)),
               field_if("providerHealthRefreshInterval", &T::provider_health_refresh_interval)
                   .with(check(detail::number_of)),
               field_if("hostPowerMonitorActiveInterval", &T::host_power_monitor_active_interval)
                   .with(check(detail::number_of)),
               field_if("hostPowerMonitorIdleInterval", &T::host_power_monitor_idle_interval)
                   .with(check(detail::number_of)),
               field_if("idleClientTtl", &T::idle_client_ttl).with(check(detail::number_of)),
               field_if("pauseWhenHostLocked", &T::pause_when_host_locked).with(check(detail::bool_of)),
               field_if("pauseWhenHostLowPower", &T::pause_when_host_low_power).with(check(detail::bool_of)),
               field_if("pauseWhenClientLowPower", &T::pause_when_client_low_power).with(check(detail::bool_of)),
               field_if("pauseWhenOnBattery", &T::pause_when_on_battery).with(check(detail::bool_of)));

KAVRI_DESCRIBE(BackgroundActivitySettings, "struct BackgroundActivitySettings", objects_only,
               fixed("schemaVersion", detail::Fixed{std::uint64_t{1}, detail::number_one_of}, Presence::Defaulted),
               field("profile", &T::profile, Presence::Defaulted).with(by_name),
               field_if("baseProfile", &T::base_profile).with(by_name),
               field("overrides", &T::overrides, Presence::Defaulted));

KAVRI_DESCRIBE(SourceControlWritingStyleSettings, "struct SourceControlWritingStyleSettings", objects_only,
               field("mode", &T::mode, Presence::Defaulted).with(by_name),
               field("customInstructions", &T::custom_instructions, Presence::Defaulted).with(check(detail::trimmed_of)),
               field("followChangeRequestTemplates", &T::follow_change_request_templates, Presence::Defaulted)
                   .with(check(detail::bool_of)));

KAVRI_DESCRIBE(ObservabilitySettings, "struct ObservabilitySettings", objects_only,
               field("otlpTracesUrl", &T::otlp_traces_url, Presence::Defaulted).with(check(detail::trimmed_of)),
               field("otlpMetricsUrl", &T::otlp_metrics_url, Presence::Defaulted).with(check(detail::trimmed_of)));

KAVRI_DESCRIBE(CodexSettings, "struct CodexSettings", objects_only,
               field("enabled", &T::enabled, Presence::Defaulted).with(check(detail::bool_of)),
               field("binaryPath", &T::binary_path, Presence::Defaulted).with(check(detail::codex_binary_path_of)),
               field("homePath", &T::home_path, Presence::Defaulted).with(check(detail::trimmed_of)),
               field("shadowHomePath", &T::shadow_home_path, Presence::Defaulted).with(check(detail::trimmed_of)),
               field("launchArgs", &T::launch_args, Presence::Defaulted).with(check(detail::trimmed_of)),
               field("customModels", &T::custom_models, Presence::Defaulted).with(check(detail::text_list_of)));

KAVRI_DESCRIBE(ClaudeCustomAgent, "struct ClaudeCustomAgent", objects_only,
               field("name", &T::name, Presence::Defaulted).with(check(detail::trimmed_of)),
               field("description", &T::description, Presence::Defaulted).with(check(detail::trimmed_of)),
               field("prompt", &T::prompt, Presence::Defaulted).with(check(detail::text_of)),
               field("tools", &T::tools, Presence::Defaulted).with(check(detail::text_list_of)),
               field("model", &T::model, Presence::Defaulted).with(check(detail::trimmed_of)));

// The launch arguments are kept as written, not trimmed.
KAVRI_DESCRIBE(ClaudeSettings, "struct ClaudeSettings", objects_only,
               field("enabled", &T::enabled, Presence::Defaulted).with(check(detail::bool_of)),
               field("binaryPath", &T::binary_path, Presence::Defaulted).with(check(detail::claude_binary_path_of)),
               field("homePath", &T::home_path, Presence::Defaulted).with(check(detail::trimmed_of)),
               field("customModels", &T::custom_models, Presence::Defaulted).with(check(detail::text_list_of)),
               field("customAgents", &T::custom_agents, Presence::Defaulted).with(strict_list),
               field("launchArgs", &T::launch_args, Presence::Defaulted).with(check(detail::text_of)));

KAVRI_DESCRIBE(ServerProviderSettings, "struct ServerProviderSettings", objects_only,
               field("codex", &T::codex, Presence::Defaulted), field("claudeAgent", &T::claude_agent, Presence::Defaulted));

// `config` is kept as given, null included.
KAVRI_DESCRIBE(ProviderInstanceConfig, "struct ProviderInstanceConfig", objects_only,
               field("driver", &T::driver).with(check(detail::slug_of)),
               field_if("displayName", &T::display_name).with(check(detail::trimmed_nonempty_of)),
               field_if("accentColor", &T::accent_color).with(check(detail::trimmed_nonempty_of)),
               field_if("environment", &T::environment).with(opaque(detail::variables_of)),
               field_if("enabled", &T::enabled).with(check(detail::bool_of)),
               field_if("config", &T::config).with(check(detail::any_value_of)));

KAVRI_DESCRIBE(ServerSettings, "struct ServerSettings", objects_only,
               field("enableAssistantStreaming", &T::enable_assistant_streaming, Presence::Defaulted)
                   .with(check(detail::bool_of)),
               field("enableProviderUpdateChecks", &T::enable_provider_update_checks, Presence::Defaulted)
                   .with(check(detail::bool_of)),
               field("backgroundActivity", &T::background_activity, Presence::Defaulted),
               field("automaticGitFetchInterval", &T::automatic_git_fetch_interval, Presence::Defaulted)
                   .with(check(detail::number_of)),
               field("providerHealthRefreshInterval", &T::provider_health_refresh_interval, Presence::Defaulted)
                   .with(check(detail::number_of)),
               field("backgroundActivityProfile", &T::background_activity_profile, Presence::Defaulted).with(by_name),
               field("defaultThreadEnvMode", &T::default_thread_env_mode, Presence::Defaulted).with(by_name),
               field("newWorktreesStartFromOrigin", &T::new_worktrees_start_from_origin, Presence::Defaulted)
                   .with(check(detail::bool_of)),
               field("addProjectBaseDirectory", &T::add_project_base_directory, Presence::Defaulted)
                   .with(check(detail::trimmed_of)),
               field("textGenerationModelSelection", &T::text_generation_model_selection, Presence::Defaulted)
                   .with(check(detail::model_selection_of)),
               field("sourceControlWritingStyle", &T::source_control_writing_style, Presence::Defaulted),
               field_or_null("sourceControlWriterModelSelection", &T::source_control_writer_model_selection)
                   .with(check(detail::nullable(detail::model_selection_of))),
               field("providers", &T::providers, Presence::Defaulted),
               field("providerInstances", &T::provider_instances, Presence::Defaulted)
                   .with(check(detail::instances_of)),
               field("observability", &T::observability, Presence::Defaulted));

KAVRI_DESCRIBE(ServerSettingsError, "struct ServerSettingsError", objects_only,
               fixed("_tag", detail::Fixed{std::string_view("ServerSettingsError"), detail::error_tag_of}),
               field("settingsPath", &T::settings_path).with(check(detail::text_of)),
               field("operation", &T::operation).with(by_name),
               field_if("providerInstanceId", &T::provider_instance_id).with(check(detail::text_of)),
               field_if("environmentVariable", &T::environment_variable).with(check(detail::text_of)),
               field("cause", &T::cause).with(check(detail::any_value_of)));

// ---- provider status ----

KAVRI_DESCRIBE(ServerProviderAuth, "struct ServerProviderAuth", objects_only, field("status", &T::status).with(by_name),
               field_if("type", &T::type).with(check(detail::trimmed_nonempty_of)),
               field_if("label", &T::label).with(check(detail::trimmed_nonempty_of)),
               field_if("email", &T::email).with(check(detail::trimmed_nonempty_of)));

KAVRI_DESCRIBE(ServerProviderModel, "struct ServerProviderModel", objects_only,
               field("slug", &T::slug).with(check(detail::trimmed_nonempty_of)),
               field("name", &T::name).with(check(detail::trimmed_nonempty_of)),
               field_if("shortName", &T::short_name).with(check(detail::trimmed_nonempty_of)),
               field_if("subProvider", &T::sub_provider).with(check(detail::trimmed_nonempty_of)),
               field("isCustom", &T::is_custom).with(check(detail::bool_of)),
               field_if("isDefault", &T::is_default).with(check(detail::bool_of)),
               field_if("isLegacy", &T::is_legacy).with(check(detail::bool_of)),
               field_or_null("capabilities", &T::capabilities, Presence::Required)
                   .with(opaque(detail::nullable(detail::object_value_of))));

KAVRI_DESCRIBE(ServerProviderSlashCommand, "struct ServerProviderSlashCommand", objects_only,
               field("name", &T::name).with(check(detail::trimmed_nonempty_of)),
               field_if("description", &T::description).with(check(detail::trimmed_nonempty_of)),
               field_if("input", &T::input_hint).with(detail::InObject{"hint", "struct ServerProviderSlashCommandInput"}));

KAVRI_DESCRIBE(ServerProviderSkill, "struct ServerProviderSkill", objects_only,
               field("name", &T::name).with(check(detail::trimmed_nonempty_of)),
               field_if("description", &T::description).with(check(detail::trimmed_nonempty_of)),
               field("path", &T::path).with(check(detail::trimmed_nonempty_of)),
               field_if("scope", &T::scope).with(check(detail::trimmed_nonempty_of)),
               field("enabled", &T::enabled).with(check(detail::bool_of)),
               field_if("displayName", &T::display_name).with(check(detail::trimmed_nonempty_of)),
               field_if("shortDescription", &T::short_description).with(check(detail::trimmed_nonempty_of)));

KAVRI_DESCRIBE(ServerProviderVersionAdvisory, "struct ServerProviderVersionAdvisory", objects_only,
               field("status", &T::status).with(by_name),
               field_or_null("currentVersion", &T::current_version, Presence::Required)
                   .with(check(detail::nullable(detail::trimmed_nonempty_of))),
               field_or_null("latestVersion", &T::latest_version, Presence::Required)
                   .with(check(detail::nullable(detail::trimmed_nonempty_of))),
               field_or_null("updateCommand", &T::update_command, Presence::Required)
                   .with(check(detail::nullable(detail::trimmed_nonempty_of))),
               field("canUpdate", &T::can_update, Presence::Defaulted).with(check(detail::bool_of)),
               field_or_null("checkedAt", &T::checked_at, Presence::Required)
                   .with(check(detail::nullable(detail::text_of))),
               field_or_null("message", &T::message, Presence::Required)
                   .with(check(detail::nullable(detail::trimmed_nonempty_of))));

KAVRI_DESCRIBE(ServerProviderUpdateState, "struct ServerProviderUpdateState", objects_only,
               field("status", &T::status).with(by_name),
               field_or_null("startedAt", &T::started_at, Presence::Required)
                   .with(check(detail::nullable(detail::text_of))),
               field_or_null("finishedAt", &T::finished_at, Presence::Required)
                   .with(check(detail::nullable(detail::text_of))),
               field_or_null("message", &T::message, Presence::Required)
                   .with(check(detail::nullable(detail::trimmed_nonempty_of))),
               field_or_null("output", &T::output, Presence::Required)
                   .with(check(detail::nullable(detail::output_of))));

KAVRI_DESCRIBE(
    ServerProvider, "struct ServerProvider", objects_only,
    field("instanceId", &T::instance_id).with(check(detail::instance_id_of)),
    field("driver", &T::driver).with(check(detail::slug_of)),
    field_if("displayName", &T::display_name).with(check(detail::trimmed_nonempty_of)),
    field_if("accentColor", &T::accent_color).with(check(detail::trimmed_nonempty_of)),
    field_if("badgeLabel", &T::badge_label).with(check(detail::trimmed_nonempty_of)),
    field_if("continuation", &T::continuation_group_key)
        .with(detail::InObject{"groupKey", "struct ServerProviderContinuation"}),
    field_if("showInteractionModeToggle", &T::show_interaction_mode_toggle).with(check(detail::bool_of)),
    field_if("requiresNewThreadForModelChange", &T::requires_new_thread_for_model_change)
        .with(check(detail::bool_of)),
    field("enabled", &T::enabled).with(check(detail::bool_of)),
    field("installed", &T::installed).with(check(detail::bool_of)),
    field_or_null("version", &T::version, Presence::Required)
        .with(check(detail::nullable(detail::trimmed_nonempty_of))),
    field("status", &T::status).with(by_name), field("auth", &T::auth),
    field("checkedAt", &T::checked_at).with(check(detail::text_of)),
    field_if("message", &T::message).with(check(detail::trimmed_nonempty_of)),
    field_if("availability", &T::availability).with(by_name),
    field_if("unavailableReason", &T::unavailable_reason).with(check(detail::trimmed_nonempty_of)),
    field("models", &T::models).with(strict_list),
    field("slashCommands", &T::slash_commands, Presence::Defaulted).with(strict_list),
    field("skills", &T::skills, Presence::Defaulted).with(strict_list),
    field_if("versionAdvisory", &T::version_advisory).with(present),
    field_if("updateState", &T::update_state).with(present));

// ---- configuration ----

KAVRI_DESCRIBE(ServerConfigIssue, "struct ServerConfigIssue", objects_only, field("kind", &T::kind).with(by_name),
               field("message", &T::message).with(check(detail::trimmed_nonempty_of)),
               field_if("index", &T::index).with(check(detail::number_of)));

// An issue has an `index` only as an invalid entry, which must have one.
struct ServerConfigIssueCodec {
  template <class Src>
  DecodeStatus read(Src& src, ServerConfigIssue& out) const {
    if (auto st = read_record(src, out); !st) return st;
    if (out.kind == ServerConfigIssue::Kind::InvalidEntry && !out.index) return decode_fail(missing_field("index"));
    if (out.kind == ServerConfigIssue::Kind::MalformedConfig) out.index.reset();
    return {};
  }
  template <class W>
  void write(W& w, const ServerConfigIssue& issue) const {
    if (issue.kind == ServerConfigIssue::Kind::InvalidEntry || !issue.index) return write_record(w, issue);
    ServerConfigIssue malformed = issue;
    malformed.index.reset();
    write_record(w, malformed);
  }
};
constexpr ServerConfigIssueCodec value_codec(std::type_identity<ServerConfigIssue>) { return {}; }

KAVRI_DESCRIBE(ServerObservability, "struct ServerObservability", objects_only,
               field("logsDirectoryPath", &T::logs_directory_path).with(check(detail::trimmed_nonempty_of)),
               field("localTracingEnabled", &T::local_tracing_enabled).with(check(detail::bool_of)),
               field_if("otlpTracesUrl", &T::otlp_traces_url).with(check(detail::trimmed_nonempty_of)),
               field("otlpTracesEnabled", &T::otlp_traces_enabled).with(check(detail::bool_of)),
               field_if("otlpMetricsUrl", &T::otlp_metrics_url).with(check(detail::trimmed_nonempty_of)),
               field("otlpMetricsEnabled", &T::otlp_metrics_enabled).with(check(detail::bool_of)));

KAVRI_DESCRIBE(ServerConfig, "struct ServerConfig", objects_only,
               field("environment", &T::environment).with(opaque(detail::object_value_of)),
               field("auth", &T::auth).with(opaque(detail::object_value_of)),
               field("cwd", &T::cwd).with(check(detail::trimmed_nonempty_of)),
               field("keybindingsConfigPath", &T::keybindings_config_path).with(check(detail::trimmed_nonempty_of)),
               field("keybindings", &T::keybindings).with(opaque(detail::keybindings_of)),
               field("issues", &T::issues).with(tolerant_list), field("providers", &T::providers).with(tolerant_list),
               field("availableEditors", &T::available_editors).with(check(detail::editors_of)),
               field("observability", &T::observability), field("settings", &T::settings),
               field_if("shellResumeCompletionMarker", &T::shell_resume_completion_marker).with(check(detail::bool_of)),
               field_if("threadResumeCompletionMarker", &T::thread_resume_completion_marker)
                   .with(check(detail::bool_of)),
               field_if("threadSnapshotPagination", &T::thread_snapshot_pagination).with(check(detail::bool_of)));

}  // namespace kavri::contracts::settings
