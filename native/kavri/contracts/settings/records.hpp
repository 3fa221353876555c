// The server settings document, its patch and error, and the server configuration document with the
// provider status snapshots inside it, as the server holds them. Free-form parts (the driver-specific
// instance settings, the environment descriptor, keybindings, model capabilities) are kept as opaque JSON
// so that whatever a client or a newer server wrote survives a read and a write.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/json_value.hpp"

namespace kavri::contracts::settings {

// ---- value sets ----

enum class ThreadEnvMode : std::uint8_t { Local, Worktree };
// The names stand in the order of the enumerators: Worktree is 1 and entry 1 is "worktree". The
// same holds for the other name tables here. Reordering one side alone still compiles and gives
// values the wrong wire names.
inline constexpr std::array<std::string_view, 2> kThreadEnvModeNames = {"local", "worktree"};
// The parameter only selects the overload; its value is not used. Generic code can thus get the
// names from any enum value through argument-dependent lookup.
constexpr const auto& enum_names(ThreadEnvMode) { return kThreadEnvModeNames; }

// RepoConventions is what a settings document without `mode` gets.
enum class SourceControlWritingStyleMode : std::uint8_t { RepoConventions, ConventionalCommits, Custom };
// These names use underscores while "battery-saver" and the operation names use hyphens. They are
// the wire spellings, so making them uniform would change which documents can be read.
inline constexpr std::array<std::string_view, 3> kSourceControlWritingStyleModeNames = {
    "repo_conventions", "conventional_commits", "custom"};
constexpr const auto& enum_names(SourceControlWritingStyleMode) { return kSourceControlWritingStyleModeNames; }

// The profiles a `base_profile` can name. Custom is missing on purpose of type: a base that is
// itself custom cannot be expressed.
enum class BackgroundActivityProfile : std::uint8_t { Balanced, Performance, BatterySaver };
inline constexpr std::array<std::string_view, 3> kBackgroundActivityProfileNames = {"balanced", "performance",
                                                                                   "battery-saver"};
constexpr const auto& enum_names(BackgroundActivityProfile) { return kBackgroundActivityProfileNames; }

// Starts with the same three names in the same order as BackgroundActivityProfile and adds Custom.
// The two are separate types, so passing from one to the other takes an explicit conversion that
// has to deal with Custom.
enum class BackgroundActivityProfileSelection : std::uint8_t { Balanced, Performance, BatterySaver, Custom };
inline constexpr std::array<std::string_view, 4> kBackgroundActivityProfileSelectionNames = {
    "balanced", "performance", "battery-saver", "custom"};
constexpr const auto& enum_names(BackgroundActivityProfileSelection) { return kBackgroundActivityProfileSelectionNames; }

enum class ServerSettingsOperation : std::uint8_t {
  Normalize,
  CheckExists,
  ReadFile,
  ReadSecret,
  RemoveSecret,
  RemoveStaleSecret,
  WriteSecret,
  WriteFile,
  PrepareDirectory,
};
// The array size is written out, so forgetting a name would still compile and leave the last entry
// an empty text. A new enumerator needs its name at the same position and a larger size.
inline constexpr std::array<std::string_view, 9> kServerSettingsOperationNames = {
    "normalize",   "check-exists", "read-file",  "read-secret",      "remove-secret",
    "remove-stale-secret", "write-secret", "write-file", "prepare-directory"};
constexpr const auto& enum_names(ServerSettingsOperation) { return kServerSettingsOperationNames; }

// Ready is the first value and also the initial one in ServerProvider.
enum class ServerProviderState : std::uint8_t { Ready, Warning, Error, Disabled };
inline constexpr std::array<std::string_view, 4> kServerProviderStateNames = {"ready", "warning", "error",
                                                                             "disabled"};
constexpr const auto& enum_names(ServerProviderState) { return kServerProviderStateNames; }

// Authenticated has the value 0, so a zero-initialised status would claim a login.
// ServerProviderAuth therefore starts from Unknown explicitly.
enum class ServerProviderAuthStatus : std::uint8_t { Authenticated, Unauthenticated, Unknown };
inline constexpr std::array<std::string_view, 3> kServerProviderAuthStatusNames = {"authenticated",
                                                                                  "unauthenticated", "unknown"};
constexpr const auto& enum_names(ServerProviderAuthStatus) { return kServerProviderAuthStatusNames; }

// Held as an optional in ServerProvider, which adds a third state: not stated.
enum class ServerProviderAvailability : std::uint8_t { Available, Unavailable };
inline constexpr std::array<std::string_view, 2> kServerProviderAvailabilityNames = {"available", "unavailable"};
constexpr const auto& enum_names(ServerProviderAvailability) { return kServerProviderAvailabilityNames; }

// Unknown comes first, so a zero-initialised status makes no claim about the version.
enum class ServerProviderVersionAdvisoryStatus : std::uint8_t { Unknown, Current, BehindLatest };
inline constexpr std::array<std::string_view, 3> kServerProviderVersionAdvisoryStatusNames = {"unknown", "current",
                                                                                             "behind_latest"};
constexpr const auto& enum_names(ServerProviderVersionAdvisoryStatus) { return kServerProviderVersionAdvisoryStatusNames; }

// Succeeded and Unchanged are separate outcomes, so code that waits for an update to end has to
// accept both, and Failed too.
enum class ServerProviderUpdateStatus : std::uint8_t { Idle, Queued, Running, Succeeded, Failed, Unchanged };
inline constexpr std::array<std::string_view, 6> kServerProviderUpdateStatusNames = {
    "idle", "queued", "running", "succeeded", "failed", "unchanged"};
constexpr const auto& enum_names(ServerProviderUpdateStatus) { return kServerProviderUpdateStatusNames; }

// ---- constants ----

inline constexpr double kDefaultAutomaticGitFetchIntervalMs = 30'000;
// Five minutes, ten times the git fetch interval of 30 seconds. Both are doubles, like the JSON
// numbers they are read from.
inline constexpr double kDefaultProviderHealthRefreshIntervalMs = 300'000;
inline constexpr BackgroundActivityProfile kDefaultBackgroundActivityProfile = BackgroundActivityProfile::Balanced;
// Claude's, since only the Claude CLI writes commit messages: a fresh install can write one.
inline constexpr std::string_view kDefaultTextGenerationInstance = "claudeAgent";
// Belongs to the instance named above; change the two together, or the default selection pairs an
// instance with another's model.
inline constexpr std::string_view kDefaultTextGenerationModel = "claude-haiku-4-5";
// Not comparable with std::string::size(), which counts bytes: in UTF-8 "é" is 1 unit but 2 bytes,
// and a character outside the basic plane is 2 units but 4 bytes.
inline constexpr std::size_t kMaxProviderUpdateOutputLength = 10'000;  // UTF-16 code units

// ---- server settings ----

struct BackgroundActivityOverrides {
  // An empty member means "no override", which is not the same as 0: a given 0 is held and written
  // back, an empty member leaves its key out.
  std::optional<double> automatic_git_fetch_interval;
  std::optional<double> provider_health_refresh_interval;
  std::optional<double> host_power_monitor_active_interval;
  std::optional<double> host_power_monitor_idle_interval;
  std::optional<double> idle_client_ttl;
  // The same for the flags: false is an override that says not to pause, and differs from leaving
  // the choice to the profile.
  std::optional<bool> pause_when_host_locked;
  std::optional<bool> pause_when_host_low_power;
  std::optional<bool> pause_when_client_low_power;
  std::optional<bool> pause_when_on_battery;
  // Equality keeps empty and false apart, so adding an explicit false makes two override sets
  // differ.
  bool operator==(const BackgroundActivityOverrides&) const = default;
};

// `schemaVersion` is always 1 and not held.
struct BackgroundActivitySettings {
  BackgroundActivityProfileSelection profile = BackgroundActivityProfileSelection::Balanced;
  // Nothing in the record links this to `profile`: Custom can stand without a base, and a base can
  // stand beside Balanced. Readers have to handle both.
  std::optional<BackgroundActivityProfile> base_profile;
  BackgroundActivityOverrides overrides;
  bool operator==(const BackgroundActivitySettings&) const = default;
};

struct SourceControlWritingStyleSettings {
  SourceControlWritingStyleMode mode = SourceControlWritingStyleMode::RepoConventions;
  std::string custom_instructions;
  // Starts as true, so turning templates off takes an explicit false in the document.
  bool follow_change_request_templates = true;
  bool operator==(const SourceControlWritingStyleSettings&) const = default;
};

struct ObservabilitySettings {
  std::string otlp_traces_url;
  std::string otlp_metrics_url;
  bool operator==(const ObservabilitySettings&) const = default;
};

struct CodexSettings {
  bool enabled = true;
  // The same text that a blank path falls back to, so leaving the key out and giving "  " both end
  // as "codex".
  std::string binary_path = "codex";
  std::string home_path;
  std::string shadow_home_path;
  std::string launch_args;
  std::vector<std::string> custom_models;
  bool operator==(const CodexSettings&) const = default;
};

// Each member may be empty, the name included, and nothing here keeps names unique within a list.
struct ClaudeCustomAgent {
  std::string name;
  std::string description;
  std::string prompt;
  std::vector<std::string> tools;
  std::string model;
  bool operator==(const ClaudeCustomAgent&) const = default;
};

struct ClaudeSettings {
  bool enabled = true;
  std::string binary_path = "claude";
  std::string home_path;
  std::vector<std::string> custom_models;
  // Equality compares the lists in order, so the same agents in another order count as changed
  // settings.
  std::vector<ClaudeCustomAgent> custom_agents;
  std::string launch_args;  // kept as written, not trimmed
  bool operator==(const ClaudeSettings&) const = default;
};

struct ServerProviderSettings {
  // Held by value and not as an optional, so both drivers always have settings, enabled by
  // default.
  CodexSettings codex;
  ClaudeSettings claude_agent;
  bool operator==(const ServerProviderSettings&) const = default;
};

// One configured provider instance; `config` (the driver's own settings) is kept verbatim.
struct ProviderInstanceConfig {
  // The one member a document must give; code that builds an instance has to set it, as an empty
  // driver names nothing.
  std::string driver;
  std::optional<std::string> display_name;
  std::optional<std::string> accent_color;
  std::optional<JsonValue> environment;  // list of environment variable records, checked by its owner
  // Three states, unlike the plain `enabled` of CodexSettings: an instance that does not state it
  // is neither on nor off until its reader decides.
  std::optional<bool> enabled;
  // An empty optional and an optional holding JSON null differ: the first leaves `config` out, the
  // second writes it as null.
  std::optional<JsonValue> config;
  bool operator==(const ProviderInstanceConfig&) const = default;
};

// Called by a member initialiser of ServerSettings, so it runs whenever one is built without a
// selection of its own, temporary objects included.
ModelSelection default_text_generation_model_selection();

struct ServerSettings {
  bool enable_assistant_streaming = false;
  bool enable_provider_update_checks = true;
  BackgroundActivitySettings background_activity;
  // The overrides inside `background_activity` have an interval of the same name. The two are
  // independent members, and nothing in the record keeps them in step.
  double automatic_git_fetch_interval = kDefaultAutomaticGitFetchIntervalMs;
  double provider_health_refresh_interval = kDefaultProviderHealthRefreshIntervalMs;
  // Likewise separate from `background_activity.profile`, which has the wider value set with
  // Custom.
  BackgroundActivityProfile background_activity_profile = kDefaultBackgroundActivityProfile;
  ThreadEnvMode default_thread_env_mode = ThreadEnvMode::Local;
  bool new_worktrees_start_from_origin = true;
  std::string add_project_base_directory;
  ModelSelection text_generation_model_selection = default_text_generation_model_selection();
  SourceControlWritingStyleSettings source_control_writing_style;
  std::optional<ModelSelection> source_control_writer_model_selection;  // null: use the text generation model
  ServerProviderSettings providers;
  // Ordered by key, so equality does not depend on the order in which instances were added or
  // stood in the document.
  std::map<std::string, ProviderInstanceConfig> provider_instances;
  ObservabilitySettings observability;
  bool operator==(const ServerSettings&) const = default;
};

// A settings patch, checked and normalised (texts trimmed, the earlier option form turned into the list):
// a JSON object holding only the keys to change, partial records holding only their given inner keys.
struct ServerSettingsPatch {
  // Kept as JSON because a ServerSettings could not tell a missing key from one set to its
  // default: `{"enableAssistantStreaming":false}` sets the value to false, while `{}` leaves it
  // alone.
  JsonValue changes;
  bool operator==(const ServerSettingsPatch&) const = default;
};

struct ServerSettingsError {
  std::string settings_path;
  // Normalize is merely a starting value. Decoding requires `operation`, but code that builds an
  // error and forgets it would report a normalising failure.
  ServerSettingsOperation operation = ServerSettingsOperation::Normalize;
  // This and the variable name are independent: the message adds a part for each one that is set.
  std::optional<std::string> provider_instance_id;
  std::optional<std::string> environment_variable;
  JsonValue cause;
  bool operator==(const ServerSettingsError&) const = default;
};

// "Server settings {operation} failed[ for provider {id}][ and environment variable {name}] at {path}."
std::string server_settings_error_message(const ServerSettingsError& error);

// ---- provider status ----

struct ServerProviderAuth {
  ServerProviderAuthStatus status = ServerProviderAuthStatus::Unknown;
  std::optional<std::string> type;
  std::optional<std::string> label;
  std::optional<std::string> email;
  bool operator==(const ServerProviderAuth&) const = default;
};

struct ServerProviderModel {
  std::string slug;
  std::string name;
  std::optional<std::string> short_name;
  std::optional<std::string> sub_provider;
  bool is_custom = false;
  // An empty optional leaves `isDefault` out when written, so "not stated" is not turned into
  // false on the way through.
  std::optional<bool> is_default;
  std::optional<bool> is_legacy;
  std::optional<JsonValue> capabilities;  // none: null
  bool operator==(const ServerProviderModel&) const = default;
};

struct ServerProviderSlashCommand {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> input_hint;  // `input` {`hint`}
  bool operator==(const ServerProviderSlashCommand&) const = default;
};

struct ServerProviderSkill {
  std::string name;
  std::optional<std::string> description;
  std::string path;
  std::optional<std::string> scope;
  bool enabled = false;
  std::optional<std::string> display_name;
  std::optional<std::string> short_description;
  bool operator==(const ServerProviderSkill&) const = default;
};

struct ServerProviderVersionAdvisory {
  ServerProviderVersionAdvisoryStatus status = ServerProviderVersionAdvisoryStatus::Unknown;
  // The type alone does not tell how an empty optional is written. The ones here become null under
  // a key that stays, whereas an empty `display_name` of ServerProvider drops its key; the
  // description in fields.hpp decides.
  std::optional<std::string> current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> update_command;
  // Not optional, so an advisory that does not mention it counts as one that cannot be updated.
  bool can_update = false;
  std::optional<std::string> checked_at;
  std::optional<std::string> message;
  bool operator==(const ServerProviderVersionAdvisory&) const = default;
};

struct ServerProviderUpdateState {
  ServerProviderUpdateStatus status = ServerProviderUpdateStatus::Idle;
  // Times are held as the text received, so comparing or subtracting them needs parsing first.
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::optional<std::string> message;
  std::optional<std::string> output;
  bool operator==(const ServerProviderUpdateState&) const = default;
};

struct ServerProvider {
  // Has its own type, while the keys of ServerSettings::provider_instances are plain strings;
  // matching a status with its configured instance goes through the id's text.
  ProviderInstanceId instance_id;
  std::string driver;
  std::optional<std::string> display_name;
  std::optional<std::string> accent_color;
  std::optional<std::string> badge_label;
  std::optional<std::string> continuation_group_key;  // `continuation` {`groupKey`}
  std::optional<bool> show_interaction_mode_toggle;
  std::optional<bool> requires_new_thread_for_model_change;
  bool enabled = false;
  bool installed = false;
  std::optional<std::string> version;  // none: null
  // A snapshot built in code without a status claims to be ready, even though `enabled` and
  // `installed` start as false. Set all three together.
  ServerProviderState status = ServerProviderState::Ready;
  ServerProviderAuth auth;
  std::string checked_at;
  std::optional<std::string> message;
  std::optional<ServerProviderAvailability> availability;
  std::optional<std::string> unavailable_reason;
  std::vector<ServerProviderModel> models;
  std::vector<ServerProviderSlashCommand> slash_commands;
  std::vector<ServerProviderSkill> skills;
  std::optional<ServerProviderVersionAdvisory> version_advisory;
  std::optional<ServerProviderUpdateState> update_state;
  bool operator==(const ServerProvider&) const = default;
};

// True unless the snapshot says its driver is unavailable in this build.
inline bool is_provider_available(const ServerProvider& provider) {
  // An empty optional is unequal to every value, so "not stated" gives true, as Available does;
  // only Unavailable gives false. `enabled`, `installed` and `status` play no part, so true does
  // not mean the provider can be used now.
  return provider.availability != ServerProviderAvailability::Unavailable;
}

// ---- configuration ----

// {`kind` "keybindings.malformed-config", `message`} or {`kind` "keybindings.invalid-entry", `message`, `index`}.
struct ServerConfigIssue {
  enum class Kind : std::uint8_t { MalformedConfig, InvalidEntry };
  static constexpr std::array<std::string_view, 2> kKindNames = {"keybindings.malformed-config",
                                                                 "keybindings.invalid-entry"};
  // Defined as a friend inside the class, so it is found only by argument-dependent lookup: Kind
  // belongs to ServerConfigIssue, and enum_names(kind) reaches it from there.
  friend constexpr const auto& enum_names(Kind) { return kKindNames; }
  Kind kind = Kind::MalformedConfig;
  std::string message;
  // A double like the JSON number it comes from, so the type does not confine it to whole or
  // non-negative values; check it before using it as a position.
  std::optional<double> index;  // only for an invalid entry
  bool operator==(const ServerConfigIssue&) const = default;
};

struct ServerObservability {
  std::string logs_directory_path;
  bool local_tracing_enabled = false;
  std::optional<std::string> otlp_traces_url;
  bool otlp_traces_enabled = false;
  std::optional<std::string> otlp_metrics_url;
  bool otlp_metrics_enabled = false;
  bool operator==(const ServerObservability&) const = default;
};

struct ServerConfig {
  JsonValue environment;  // the execution environment descriptor
  JsonValue auth;         // the server auth descriptor
  std::string cwd;
  std::string keybindings_config_path;
  JsonValue keybindings;  // the resolved keybinding rules
  std::vector<ServerConfigIssue> issues;
  std::vector<ServerProvider> providers;
  std::vector<std::string> available_editors;
  // Not the same as `settings.observability`: this record adds the log directory and the enabled
  // flags, and holds its URLs as optionals.
  ServerObservability observability;
  ServerSettings settings;
  // Empty, for this and the two flags after it, means the server did not state it, and the key is
  // then left out.
  std::optional<bool> shell_resume_completion_marker;
  std::optional<bool> thread_resume_completion_marker;
  std::optional<bool> thread_snapshot_pagination;
  bool operator==(const ServerConfig&) const = default;
};

// The configuration stream's items; every one has `version` 1 and is told apart by `type`.
struct ServerConfigStreamEvent {
  // Decides which members below carry meaning. The encoder writes only those, and a new type needs
  // its name, its members and a case in the encoder.
  enum class Type : std::uint8_t { Snapshot, KeybindingsUpdated, ProviderStatuses, SettingsUpdated };
  static constexpr std::array<std::string_view, 4> kTypeNames = {"snapshot", "keybindingsUpdated", "providerStatuses",
                                                                 "settingsUpdated"};
  friend constexpr const auto& enum_names(Type) { return kTypeNames; }
  // A default-built event is a Snapshot without a `config`, so code that builds one has to set the
  // type and its matching member together.
  Type type = Type::Snapshot;
  std::optional<ServerConfig> config;             // Snapshot
  JsonValue keybindings;                          // KeybindingsUpdated
  // Written for a keybinding update even when empty, which tells the client that earlier issues no
  // longer apply.
  std::vector<ServerConfigIssue> issues;          // KeybindingsUpdated
  std::vector<ServerProvider> providers;          // ProviderStatuses
  std::optional<ServerSettings> settings;         // SettingsUpdated
  // Compares the members its type does not use as well: two SettingsUpdated events with equal
  // settings differ if one still holds providers, although both encode to the same JSON.
  bool operator==(const ServerConfigStreamEvent&) const = default;
};

}  // namespace kavri::contracts::settings
