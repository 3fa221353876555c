// JSON values of the settings and configuration records. Objects of a value tree keep their keys in byte
// order, as the server writes every configuration document. Encoding cannot fail.
#pragma once

#include <vector>

#include "kavri/contracts/settings/records.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts::settings {

support::Json encode_background_activity_value(const BackgroundActivitySettings& settings);
support::Json encode_source_control_writing_style_value(const SourceControlWritingStyleSettings& settings);
support::Json encode_observability_settings_value(const ObservabilitySettings& settings);
support::Json encode_codex_settings_value(const CodexSettings& settings);
support::Json encode_claude_settings_value(const ClaudeSettings& settings);
support::Json encode_server_settings_value(const ServerSettings& settings);
support::Json encode_server_settings_patch_value(const ServerSettingsPatch& patch);
// The tagged error record: `_tag` "ServerSettingsError" and its fields.
support::Json encode_server_settings_error_value(const ServerSettingsError& error);

support::Json encode_server_provider_value(const ServerProvider& provider);
support::Json encode_server_providers_value(const std::vector<ServerProvider>& providers);
support::Json encode_version_advisory_value(const ServerProviderVersionAdvisory& advisory);
support::Json encode_update_state_value(const ServerProviderUpdateState& state);
support::Json encode_server_config_issue_value(const ServerConfigIssue& issue);
support::Json encode_server_observability_value(const ServerObservability& observability);
support::Json encode_server_config_value(const ServerConfig& config);
support::Json encode_server_config_stream_event_value(const ServerConfigStreamEvent& event);

}  // namespace kavri::contracts::settings
