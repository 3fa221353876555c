#include "kavri/server/claude_config/settings_masking.hpp"

#include <array>
#include <string_view>

#include "kavri/server/integration/redact.hpp"

namespace kavri::server::claude_config {

using support::Json;

namespace {

// The settings whose value is a program run to print a credential or a header.
constexpr std::array<std::string_view, 7> kCredentialHelpers = {"apiKeyHelper",      "awsAuthRefresh",
                                                                "awsCredentialExport", "gcpAuthRefresh",
                                                                "otelHeadersHelper", "proxyAuthHelper",
                                                                "policyHelper"};

bool is_credential_helper(std::string_view key) {
  for (std::string_view helper : kCredentialHelpers)
    if (helper == key) return true;
  return false;
}

void mask_variables(Json& variables) {
  if (!variables.is_object()) {
    integration::redact_json_strings(variables);
    return;
  }
  for (auto& [name, value] : variables.items()) {
    if (value.is_string() && integration::is_secret_key_name(name) &&
        !integration::is_placeholder_value(value.get_ref<const std::string&>())) {
      value = std::string(integration::kMask);
    } else {
      integration::redact_json_strings(value);
    }
  }
}

void mask_mcp_servers(Json& servers) {
  if (!servers.is_object()) {
    integration::redact_json_strings(servers);
    return;
  }
  for (auto& [name, server] : servers.items()) {
    if (!server.is_object()) {
      integration::redact_json_strings(server);
      continue;
    }
    for (auto& [key, value] : server.items()) {
      if (key == "env" || key == "headers") mask_variables(value);
      else integration::redact_json_strings(value);
    }
  }
}

}  // namespace

void mask_claude_settings_secrets(Json& settings) {
  if (!settings.is_object()) {
    integration::redact_json_strings(settings);
    return;
  }
  for (auto& [key, value] : settings.items()) {
    if (is_credential_helper(key)) {
      if (value.is_string() && !value.get_ref<const std::string&>().empty()) value = std::string(integration::kMask);
      else integration::redact_json_strings(value);
    } else if (key == "env") {
      mask_variables(value);
    } else if (key == "mcpServers") {
      mask_mcp_servers(value);
    } else {
      integration::redact_json_strings(value);
    }
  }
}

void mask_claude_settings_snapshot(Json& snapshot) {
  if (!snapshot.is_object()) return;
  if (auto settings = snapshot.find("settings"); settings != snapshot.end()) mask_claude_settings_secrets(*settings);
}

}  // namespace kavri::server::claude_config
