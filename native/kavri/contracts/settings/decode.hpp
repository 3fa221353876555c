// Decoders of the settings and configuration documents, from JSON text (a reader standing at the value;
// errors carry the reader's position) and from a buffered value. Unlisted keys are ignored; one wrong value
// fails the whole record, except inside the tolerant lists (providers, issues, editors), which drop the
// elements they cannot read.
#pragma once

#include <vector>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/settings/records.hpp"

namespace kavri::contracts::settings {

Decoded<ServerSettings> decode_server_settings_json(JsonReader& r);
Decoded<ServerSettings> decode_server_settings_content(const Content& v);
Decoded<CodexSettings> decode_codex_settings_json(JsonReader& r);
Decoded<CodexSettings> decode_codex_settings_content(const Content& v);
Decoded<ClaudeSettings> decode_claude_settings_json(JsonReader& r);
Decoded<ClaudeSettings> decode_claude_settings_content(const Content& v);

Decoded<ServerSettingsPatch> decode_server_settings_patch_json(JsonReader& r);
Decoded<ServerSettingsPatch> decode_server_settings_patch_content(const Content& v);
// The settings with the patch laid over them: only the given keys change, in partial records only the
// given inner keys, `providerInstances` as a whole. The result is read back as a document, so an emptied
// binary path comes back as the driver's command.
Decoded<ServerSettings> apply_server_settings_patch(const ServerSettings& current, const ServerSettingsPatch& patch);

Decoded<ServerSettingsError> decode_server_settings_error_json(JsonReader& r);
Decoded<ServerSettingsError> decode_server_settings_error_content(const Content& v);

Decoded<ServerProvider> decode_server_provider_json(JsonReader& r);
Decoded<ServerProvider> decode_server_provider_content(const Content& v);
Decoded<std::vector<ServerProvider>> decode_server_providers_json(JsonReader& r);
Decoded<std::vector<ServerProvider>> decode_server_providers_content(const Content& v);
Decoded<ServerProviderVersionAdvisory> decode_version_advisory_content(const Content& v);
Decoded<ServerProviderUpdateState> decode_update_state_content(const Content& v);
Decoded<ServerConfigIssue> decode_server_config_issue_content(const Content& v);
Decoded<ServerObservability> decode_server_observability_content(const Content& v);

Decoded<ServerConfig> decode_server_config_json(JsonReader& r);
Decoded<ServerConfig> decode_server_config_content(const Content& v);
Decoded<ServerConfigStreamEvent> decode_server_config_stream_event_json(JsonReader& r);
Decoded<ServerConfigStreamEvent> decode_server_config_stream_event_content(const Content& v);

}  // namespace kavri::contracts::settings
