/*
 * Builds the server settings by parsing an embedded JSON text and laying the top-level keys of a
 * settings file over it. Both loaders end in the path overload, which falls back to the plain
 * defaults at each step that fails and otherwise hands the parsed file to the merge. No state is
 * kept between calls.
 */
#include "kavri/server/config/settings_defaults.hpp"

#include "kavri/server/config/environment.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/support/files.hpp"

namespace kavri::server::config {
namespace {

constexpr std::string_view kSettingsDocument = R"({
  "enableAssistantStreaming": true,
  "enableProviderUpdateChecks": true,
  "backgroundActivity": {"schemaVersion": 1, "profile": "performance", "overrides": {}},
  "automaticGitFetchInterval": 15000,
  "providerHealthRefreshInterval": 60000,
  "backgroundActivityProfile": "performance",
  "defaultThreadEnvMode": "local",
  "newWorktreesStartFromOrigin": true,
  "addProjectBaseDirectory": "",
  "sourceControlWritingStyle": {"mode": "repo_conventions", "customInstructions": "", "followChangeRequestTemplates": true},
  "providers": {
    "codex": {"enabled": true, "binaryPath": "codex", "homePath": "", "shadowHomePath": "", "launchArgs": "", "customModels": []},
    "claudeAgent": {"enabled": true, "binaryPath": "claude", "homePath": "", "customModels": [], "launchArgs": ""}
  },
  "providerInstances": {},
  "observability": {"otlpTracesUrl": "", "otlpMetricsUrl": ""}
})";

}  // namespace

support::Json default_server_settings_document() { return parse_embedded_json(kSettingsDocument); }

// The override is shallow: a file holding only {"observability": {"otlpTracesUrl": "x"}} leaves
// `observability` without `otlpMetricsUrl`, so readers of nested members must cope with their
// absence.
support::Json merge_server_settings(support::Json document) {
  support::Json settings = default_server_settings_document();
  if (!document.is_object()) return settings;
  // A JSON null in the file replaces the default as any other value does; it does not bring the
  // default back.
  for (auto& [key, value] : document.items()) settings[key] = std::move(value);
  return settings;
}

support::Json load_server_settings(const std::filesystem::path& state_dir) {
  auto text = support::read_file(state_dir / "settings.json");
  if (!text) return default_server_settings_document();  // text that is not UTF-8 fails to parse below
  auto file = support::parse_json(*text);
  if (!file) return default_server_settings_document();
  return merge_server_settings(std::move(*file));
}

support::Json load_server_settings(const ServerIdentity& identity) { return load_server_settings(identity.state_dir); }

bool provider_update_checks_enabled(const support::Json& settings) {
  const support::Json* flag = support::find_member(settings, "enableProviderUpdateChecks");
  // The type test must come before get<bool>, which throws on other types. A string "false" or a 0
  // therefore leaves the checks on.
  return !(flag && flag->is_boolean() && !flag->get<bool>());
}

}  // namespace kavri::server::config
