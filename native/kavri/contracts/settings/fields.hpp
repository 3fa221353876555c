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

// The records the settings decoders and encoders serve (decode.hpp, encode.hpp).
#define KAVRI_SETTINGS_RECORDS(X)                                                                                  \
  X(BackgroundActivitySettings) X(SourceControlWritingStyleSettings) X(ObservabilitySettings) X(CodexSettings)     \
  X(ClaudeSettings) X(ServerSettings) X(ServerSettingsPatch) X(ServerSettingsError) X(ServerProvider)              \
  X(std::vector<ServerProvider>) X(ServerProviderVersionAdvisory) X(ServerProviderUpdateState) X(ServerConfigIssue) \
  X(ServerObservability) X(ServerConfig) X(ServerConfigStreamEvent)

namespace detail {

// The interface refuses a resolved keybinding list longer than this.
inline constexpr std::size_t kMaxKeybindings = 256;

// Reads the `output` text of an update state. The description wraps it in nullable, so null there
// means no output.
Decoded<std::string> output_of(const Content& v);
// Serves the opaque object parts: model capabilities, and the environment and auth descriptors of
// the configuration. Only the capabilities wrap it in nullable; the two descriptors have no null
// form.
Decoded<Content> object_value_of(const Content& v);
// Gives the rules as one JSON value, so they reach the record without typed members.
Decoded<Content> keybindings_of(const Content& v);
// Gives a bool and not the number: `schemaVersion` has no member to fill, and the value written
// comes from the constant beside this check in its Fixed description.
Decoded<bool> number_one_of(const Content& v);
// The same arrangement for `_tag`: this checks the text read, while the text written is the
// constant given to Fixed.
Decoded<bool> error_tag_of(const Content& v);
// One environment variable of an instance, with its defaults filled in.
Decoded<support::Json> variables_of(const Content& v);
// The result is an ordered map, so instances given as "b" then "a" are walked as "a", "b", and a
// key can appear only once.
Decoded<std::map<std::string, ProviderInstanceConfig>> instances_of(const Content& v);
// Gives plain strings and not an enum, so the record type itself puts no limit on the names it can
// hold.
Decoded<std::vector<std::string>> editors_of(const Content& v);
// Trimmed; a blank path, like an absent one, falls back to the driver's own command.
Decoded<std::string> codex_binary_path_of(const Content& v);
// Kept apart from the Codex check because the fallback differs: `codex` there, `claude` here.
Decoded<std::string> claude_binary_path_of(const Content& v);
// The instance id of a provider status: checked like a slug, kept as given.
Decoded<ProviderInstanceId> instance_id_of(const Content& v);
// Serves the driver's `config` and an error's `cause`, whose shape these records do not define.
Decoded<JsonValue> any_value_of(const Content& v);
// The records read whole before their parts: a patch keeps the keys given, a stream item is read by its type.
Decoded<ServerSettingsPatch> patch_of(const Content& v);
// This record has no KAVRI_DESCRIBE entry below, since the key that holds its content depends on
// `type`. encode.cpp writes the same cases by hand, so a new type has to be added on both sides.
Decoded<ServerConfigStreamEvent> stream_event_of(const Content& v);

}  // namespace detail

using detail::by_name;
using detail::check;
using detail::opaque;
using detail::present;
using detail::strict_list;
using detail::tolerant_list;

// Shared codecs for the fields below. Each wraps one check function, so a change to a constant
// here reaches every field that names it.
inline constexpr auto kBool = check(detail::bool_of);
inline constexpr auto kNumber = check(detail::number_of);
inline constexpr auto kText = check(detail::text_of);
// The result may be empty, which suits settings whose default is an empty string, such as
// `homePath`.
inline constexpr auto kTrimmed = check(detail::trimmed_of);
// Trims too, but needs something left: "  " is an error here and an empty text under kTrimmed. The
// fields using it are required or optional, so a missing value is told by leaving the key out, not
// by "".
inline constexpr auto kNonBlank = check(detail::trimmed_nonempty_of);
// For keys that stay in the object and use null for "no value". The nullable wrapper sits inside
// check, so null is settled before the text rule applies.
inline constexpr auto kNullableNonBlank = check(detail::nullable(detail::trimmed_nonempty_of));
// For the nullable times `checkedAt`, `startedAt` and `finishedAt`, which take the plain text
// check and not the trimming one.
inline constexpr auto kNullableText = check(detail::nullable(detail::text_of));
// Used for `customModels` and for a custom agent's `tools`; both stay empty lists when the key is
// absent.
inline constexpr auto kTexts = check(detail::text_list_of);
// Used for `driver` in a configured instance and in a provider status alike, so both accept the
// same spellings.
inline constexpr auto kSlug = check(detail::slug_of);

// A field that may be left out (the record keeps its default), read by `codec`; an optional member is left
// out when empty.
template <class T, class M, class C>
constexpr auto setting(std::string_view key, M T::*member, C codec) {
  // The member's own type picks the form. An instance's `enabled` is std::optional<bool>, so a
  // missing key stays "not stated"; `automaticGitFetchInterval` of ServerSettings is a plain
  // double, so a missing key leaves it at 30'000.
  if constexpr (record_fields_detail::kOptional<M>)
    return field_if(key, member).with(codec);
  else
    return field(key, member, Presence::Defaulted).with(codec);
}
// A field that must be given, read by `codec`.
template <class T, class M, class C>
constexpr auto required(std::string_view key, M T::*member, C codec) {
  // No Presence is passed, so the key is needed. A member's initial value does not stand in for
  // it: ServerProvider::enabled starts as false, yet a provider without `enabled` is refused.
  return field(key, member).with(codec);
}

// ---- server settings ----

KAVRI_DESCRIBE(BackgroundActivityOverrides, "struct BackgroundActivityOverrides", objects_only,
               setting("automaticGitFetchInterval", &T::automatic_git_fetch_interval, kNumber),
               setting("providerHealthRefreshInterval", &T::provider_health_refresh_interval, kNumber),
               setting("hostPowerMonitorActiveInterval", &T::host_power_monitor_active_interval, kNumber),
               setting("hostPowerMonitorIdleInterval", &T::host_power_monitor_idle_interval, kNumber),
               setting("idleClientTtl", &T::idle_client_ttl, kNumber),
               setting("pauseWhenHostLocked", &T::pause_when_host_locked, kBool),
               setting("pauseWhenHostLowPower", &T::pause_when_host_low_power, kBool),
               setting("pauseWhenClientLowPower", &T::pause_when_client_low_power, kBool),
               setting("pauseWhenOnBattery", &T::pause_when_on_battery, kBool));

// `schemaVersion` may be absent, but a given value has to be 1. `profile` falls back to balanced,
// while `baseProfile` stays empty. `overrides` names no codec here because its own description
// above serves it.
KAVRI_DESCRIBE(BackgroundActivitySettings, "struct BackgroundActivitySettings", objects_only,
               fixed("schemaVersion", detail::Fixed{std::uint64_t{1}, detail::number_one_of}, Presence::Defaulted),
               setting("profile", &T::profile, by_name), setting("baseProfile", &T::base_profile, by_name),
               field("overrides", &T::overrides, Presence::Defaulted));

// `{}` is a full record: repo_conventions, no custom instructions, templates followed. Nothing
// ties `customInstructions` to the `custom` mode, so text given under another mode is kept.
KAVRI_DESCRIBE(SourceControlWritingStyleSettings, "struct SourceControlWritingStyleSettings", objects_only,
               setting("mode", &T::mode, by_name), setting("customInstructions", &T::custom_instructions, kTrimmed),
               setting("followChangeRequestTemplates", &T::follow_change_request_templates, kBool));

// Here the URLs are plain strings that may be "", whereas ServerObservability holds them as
// optional non-blank text. Code that copies one to the other has to turn "" into an empty
// optional, or the encoded result is refused when read.
KAVRI_DESCRIBE(ObservabilitySettings, "struct ObservabilitySettings", objects_only,
               setting("otlpTracesUrl", &T::otlp_traces_url, kTrimmed),
               setting("otlpMetricsUrl", &T::otlp_metrics_url, kTrimmed));

// `binaryPath` has its own check because kTrimmed would let "  " through as an empty command. The
// other texts may be empty. `{}` gives an enabled driver run as `codex`.
KAVRI_DESCRIBE(CodexSettings, "struct CodexSettings", objects_only, setting("enabled", &T::enabled, kBool),
               setting("binaryPath", &T::binary_path, check(detail::codex_binary_path_of)),
               setting("homePath", &T::home_path, kTrimmed), setting("shadowHomePath", &T::shadow_home_path, kTrimmed),
               setting("launchArgs", &T::launch_args, kTrimmed), setting("customModels", &T::custom_models, kTexts));

// No key is required: `{}` decodes to an agent with empty members, so users of the list cannot
// count on a name. `prompt` keeps its surrounding whitespace, unlike the name, description and
// model.
KAVRI_DESCRIBE(ClaudeCustomAgent, "struct ClaudeCustomAgent", objects_only, setting("name", &T::name, kTrimmed),
               setting("description", &T::description, kTrimmed), setting("prompt", &T::prompt, kText),
               setting("tools", &T::tools, kTexts), setting("model", &T::model, kTrimmed));

// The launch arguments are kept as written, not trimmed.
KAVRI_DESCRIBE(ClaudeSettings, "struct ClaudeSettings", objects_only, setting("enabled", &T::enabled, kBool),
               setting("binaryPath", &T::binary_path, check(detail::claude_binary_path_of)),
               setting("homePath", &T::home_path, kTrimmed), setting("customModels", &T::custom_models, kTexts),
               setting("customAgents", &T::custom_agents, strict_list), setting("launchArgs", &T::launch_args, kText));

// Leaving out `codex` gives a default CodexSettings, which is an enabled driver and not a missing
// one; the same goes for `claudeAgent`. To turn a driver off, its `enabled` has to be given as
// false.
KAVRI_DESCRIBE(ServerProviderSettings, "struct ServerProviderSettings", objects_only,
               field("codex", &T::codex, Presence::Defaulted),
               field("claudeAgent", &T::claude_agent, Presence::Defaulted));

// `config` is kept as given, null included.
KAVRI_DESCRIBE(ProviderInstanceConfig, "struct ProviderInstanceConfig", objects_only,
               required("driver", &T::driver, kSlug), setting("displayName", &T::display_name, kNonBlank),
               setting("accentColor", &T::accent_color, kNonBlank),
               setting("environment", &T::environment, opaque(detail::variables_of)),
               setting("enabled", &T::enabled, kBool), setting("config", &T::config, check(detail::any_value_of)));

// Every field can be left out, so `{}` decodes to the defaults of records.hpp.
// `sourceControlWriterModelSelection` uses field_or_null and not setting, since null is a
// meaningful value there (use the text generation model) and setting would drop the key when the
// member is empty.
KAVRI_DESCRIBE(ServerSettings, "struct ServerSettings", objects_only,
               setting("enableAssistantStreaming", &T::enable_assistant_streaming, kBool),
               setting("enableProviderUpdateChecks", &T::enable_provider_update_checks, kBool),
               field("backgroundActivity", &T::background_activity, Presence::Defaulted),
               setting("automaticGitFetchInterval", &T::automatic_git_fetch_interval, kNumber),
               setting("providerHealthRefreshInterval", &T::provider_health_refresh_interval, kNumber),
               setting("backgroundActivityProfile", &T::background_activity_profile, by_name),
               setting("defaultThreadEnvMode", &T::default_thread_env_mode, by_name),
               setting("newWorktreesStartFromOrigin", &T::new_worktrees_start_from_origin, kBool),
               setting("addProjectBaseDirectory", &T::add_project_base_directory, kTrimmed),
               setting("textGenerationModelSelection", &T::text_generation_model_selection,
                       check(detail::model_selection_of)),
               field("sourceControlWritingStyle", &T::source_control_writing_style, Presence::Defaulted),
               field_or_null("sourceControlWriterModelSelection", &T::source_control_writer_model_selection)
                   .with(check(detail::nullable(detail::model_selection_of))),
               field("providers", &T::providers, Presence::Defaulted),
               setting("providerInstances", &T::provider_instances, check(detail::instances_of)),
               field("observability", &T::observability, Presence::Defaulted));

// Unlike `schemaVersion` above, `_tag` has no Defaulted presence, so an object without it is not
// taken for this error. `cause` must be given as well, though null will do.
KAVRI_DESCRIBE(ServerSettingsError, "struct ServerSettingsError", objects_only,
               fixed("_tag", detail::Fixed{std::string_view("ServerSettingsError"), detail::error_tag_of}),
               required("settingsPath", &T::settings_path, kText), required("operation", &T::operation, by_name),
               setting("providerInstanceId", &T::provider_instance_id, kText),
               setting("environmentVariable", &T::environment_variable, kText),
               required("cause", &T::cause, check(detail::any_value_of)));

// ---- provider status ----

KAVRI_DESCRIBE(ServerProviderAuth, "struct ServerProviderAuth", objects_only, required("status", &T::status, by_name),
               setting("type", &T::type, kNonBlank), setting("label", &T::label, kNonBlank),
               setting("email", &T::email, kNonBlank));

// `isCustom` must be given, while an absent `isDefault` or `isLegacy` stays distinct from false.
// `capabilities` must be present but may be null, and an empty member is written as null so that
// the key survives a read and a write.
KAVRI_DESCRIBE(ServerProviderModel, "struct ServerProviderModel", objects_only, required("slug", &T::slug, kNonBlank),
               required("name", &T::name, kNonBlank), setting("shortName", &T::short_name, kNonBlank),
               setting("subProvider", &T::sub_provider, kNonBlank), required("isCustom", &T::is_custom, kBool),
               setting("isDefault", &T::is_default, kBool), setting("isLegacy", &T::is_legacy, kBool),
               field_or_null("capabilities", &T::capabilities, Presence::Required)
                   .with(opaque(detail::nullable(detail::object_value_of))));

// InObject flattens a nested object: `{"name":"x","input":{"hint":"file"}}` gives the input_hint
// "file", and writing puts the wrapper back. Without a hint the whole `input` key is left out.
KAVRI_DESCRIBE(ServerProviderSlashCommand, "struct ServerProviderSlashCommand", objects_only,
               required("name", &T::name, kNonBlank), setting("description", &T::description, kNonBlank),
               setting("input", &T::input_hint, detail::InObject{"hint", "struct ServerProviderSlashCommandInput"}));

// A skill without `enabled` is refused and not read as disabled, although the member starts as
// false.
KAVRI_DESCRIBE(ServerProviderSkill, "struct ServerProviderSkill", objects_only, required("name", &T::name, kNonBlank),
               setting("description", &T::description, kNonBlank), required("path", &T::path, kNonBlank),
               setting("scope", &T::scope, kNonBlank), required("enabled", &T::enabled, kBool),
               setting("displayName", &T::display_name, kNonBlank),
               setting("shortDescription", &T::short_description, kNonBlank));

// The five nullable keys must all be present, with null for "not known", whereas an absent
// `canUpdate` reads as false. So `{"status":"unknown"}` is refused, because `currentVersion` and
// the other nullable keys are not there.
KAVRI_DESCRIBE(ServerProviderVersionAdvisory, "struct ServerProviderVersionAdvisory", objects_only,
               required("status", &T::status, by_name),
               field_or_null("currentVersion", &T::current_version, Presence::Required).with(kNullableNonBlank),
               field_or_null("latestVersion", &T::latest_version, Presence::Required).with(kNullableNonBlank),
               field_or_null("updateCommand", &T::update_command, Presence::Required).with(kNullableNonBlank),
               setting("canUpdate", &T::can_update, kBool),
               field_or_null("checkedAt", &T::checked_at, Presence::Required).with(kNullableText),
               field_or_null("message", &T::message, Presence::Required).with(kNullableNonBlank));

// The nullable keys have to appear even when nothing has run: an idle state is
// `{"status":"idle","startedAt":null,"finishedAt":null,"message":null,"output":null}`.
KAVRI_DESCRIBE(
    ServerProviderUpdateState, "struct ServerProviderUpdateState", objects_only,
    required("status", &T::status, by_name),
    field_or_null("startedAt", &T::started_at, Presence::Required).with(kNullableText),
    field_or_null("finishedAt", &T::finished_at, Presence::Required).with(kNullableText),
    field_or_null("message", &T::message, Presence::Required).with(kNullableNonBlank),
    field_or_null("output", &T::output, Presence::Required).with(check(detail::nullable(detail::output_of))));

// Two forms of "no value" stand side by side: `version` must be present and may be null, while an
// empty `displayName` or `message` leaves its key out. `models` must be given even when the list
// is empty; `slashCommands` and `skills` may be absent and are then empty lists.
KAVRI_DESCRIBE(ServerProvider, "struct ServerProvider", objects_only,
               required("instanceId", &T::instance_id, check(detail::instance_id_of)),
               required("driver", &T::driver, kSlug), setting("displayName", &T::display_name, kNonBlank),
               setting("accentColor", &T::accent_color, kNonBlank), setting("badgeLabel", &T::badge_label, kNonBlank),
               setting("continuation", &T::continuation_group_key,
                       detail::InObject{"groupKey", "struct ServerProviderContinuation"}),
               setting("showInteractionModeToggle", &T::show_interaction_mode_toggle, kBool),
               setting("requiresNewThreadForModelChange", &T::requires_new_thread_for_model_change, kBool),
               required("enabled", &T::enabled, kBool), required("installed", &T::installed, kBool),
               field_or_null("version", &T::version, Presence::Required).with(kNullableNonBlank),
               required("status", &T::status, by_name), field("auth", &T::auth),
               required("checkedAt", &T::checked_at, kText), setting("message", &T::message, kNonBlank),
               setting("availability", &T::availability, by_name),
               setting("unavailableReason", &T::unavailable_reason, kNonBlank),
               required("models", &T::models, strict_list), setting("slashCommands", &T::slash_commands, strict_list),
               setting("skills", &T::skills, strict_list), setting("versionAdvisory", &T::version_advisory, present),
               setting("updateState", &T::update_state, present));

// ---- configuration ----

KAVRI_DESCRIBE(ServerConfigIssue, "struct ServerConfigIssue", objects_only, required("kind", &T::kind, by_name),
               required("message", &T::message, kNonBlank), setting("index", &T::index, kNumber));

// An issue has an `index` only as an invalid entry, which must have one.
struct ServerConfigIssueCodec {
  // A field description cannot state a rule between two fields, so this codec reads the record
  // first and then holds `index` against `kind`.
  // `{"kind":"keybindings.invalid-entry","message":"bad"}` passes the description, where `index`
  // is optional, and fails here for want of it.
  template <class Src>
  DecodeStatus read(Src& src, ServerConfigIssue& out) const {
    // Has to come first: until the record is read, `kind` and `index` hold only their initial
    // values. Checking afterwards also makes the order of the keys irrelevant.
    if (auto st = read_record(src, out); !st) return st;
    // Tests whether an index is held, not its value, so an index of 0 passes.
    if (out.kind == ServerConfigIssue::Kind::InvalidEntry && !out.index) return decode_fail(missing_field("index"));
    // A stray index is dropped and not refused: a malformed-config issue read with `"index":3`
    // equals the same issue read without it.
    if (out.kind == ServerConfigIssue::Kind::MalformedConfig) out.index.reset();
    return {};
  }
  // Mirrors read by keeping the index of a malformed-config issue out of the output. An invalid
  // entry without an index is written as it stands, since encoding has no way to fail, and read
  // would then refuse it; code that builds an invalid entry must set the index.
  template <class W>
  void write(W& w, const ServerConfigIssue& issue) const {
    // The common cases write the caller's issue directly; only a malformed-config issue that holds
    // an index needs the copy below.
    if (issue.kind == ServerConfigIssue::Kind::InvalidEntry || !issue.index) return write_record(w, issue);
    ServerConfigIssue malformed = issue;
    malformed.index.reset();
    write_record(w, malformed);
  }
};
// Lookup finds this through the template argument of std::type_identity, so it must stay in the
// namespace of ServerConfigIssue. Without it, issues would be handled by the bare description and
// lose the rule on `index`.
constexpr ServerConfigIssueCodec value_codec(std::type_identity<ServerConfigIssue>) { return {}; }

// The flags and the URLs are checked separately: `otlpTracesEnabled` may be true with no
// `otlpTracesUrl`, so a reader has to look at both.
KAVRI_DESCRIBE(ServerObservability, "struct ServerObservability", objects_only,
               required("logsDirectoryPath", &T::logs_directory_path, kNonBlank),
               required("localTracingEnabled", &T::local_tracing_enabled, kBool),
               setting("otlpTracesUrl", &T::otlp_traces_url, kNonBlank),
               required("otlpTracesEnabled", &T::otlp_traces_enabled, kBool),
               setting("otlpMetricsUrl", &T::otlp_metrics_url, kNonBlank),
               required("otlpMetricsEnabled", &T::otlp_metrics_enabled, kBool));

// `settings` must be present but may be `{}`, as each of its own fields has a default;
// `observability` has required fields inside it. The last three flags are optional, so a reader
// can tell "not stated" from false.
KAVRI_DESCRIBE(ServerConfig, "struct ServerConfig", objects_only,
               required("environment", &T::environment, opaque(detail::object_value_of)),
               required("auth", &T::auth, opaque(detail::object_value_of)), required("cwd", &T::cwd, kNonBlank),
               required("keybindingsConfigPath", &T::keybindings_config_path, kNonBlank),
               required("keybindings", &T::keybindings, opaque(detail::keybindings_of)),
               required("issues", &T::issues, tolerant_list), required("providers", &T::providers, tolerant_list),
               required("availableEditors", &T::available_editors, check(detail::editors_of)),
               field("observability", &T::observability), field("settings", &T::settings),
               setting("shellResumeCompletionMarker", &T::shell_resume_completion_marker, kBool),
               setting("threadResumeCompletionMarker", &T::thread_resume_completion_marker, kBool),
               setting("threadSnapshotPagination", &T::thread_snapshot_pagination, kBool));

}  // namespace kavri::contracts::settings
