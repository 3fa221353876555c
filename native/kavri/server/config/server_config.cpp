#include "kavri/server/config/server_config.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/config/configured_instances.hpp"
#include "kavri/server/config/environment.hpp"
#include "kavri/server/config/keybindings.hpp"
#include "kavri/server/config/provider_instances.hpp"
#include "kavri/server/config/settings_defaults.hpp"
#include "kavri/server/config/version_probe.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/server/runtime/search_path.hpp"

namespace kavri::server::config {
namespace {

using support::Json;

std::optional<std::string> process_getenv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

Json auth_descriptor() {
  return Json{{"policy", "remote-reachable"},
              {"bootstrapMethods", Json::array({"one-time-token"})},
              {"sessionMethods", Json::array({"bearer-access-token"})},
              {"sessionCookieName", "kavricode_session"}};
}

// The interface drops a provider entry it cannot read, which would leave its card "Checking provider status"
// for good: an advisory that leaves out one of its nullable members gets them as null, and a null advisory (a
// program that is not installed has none) is left out, the member being optional, not nullable.
void conform_provider_entry(Json& entry) {
  auto it = entry.find("versionAdvisory");
  if (it != entry.end() && it->is_null()) entry.erase(it);
  it = entry.find("versionAdvisory");
  if (it == entry.end() || !it->is_object()) return;
  for (const char* key : {"currentVersion", "latestVersion", "updateCommand", "checkedAt", "message"})
    if (!it->contains(key)) (*it)[key] = nullptr;
}

// The code editors the launcher can start (methods/editor_launcher.cpp), by the command each runs. One that is on
// the search path is offered; the file manager always is. Offering the file manager alone made every file link
// fail, since it opens folders only.
constexpr std::pair<const char*, const char*> kCodeEditors[] = {
    {"cursor", "cursor"}, {"vscode", "code"}, {"zed", "zed"}, {"windsurf", "windsurf"}};

Json available_editors() {
  Json editors = Json::array();
  for (const auto& [id, command] : kCodeEditors)
    if (find_executable(command)) editors.push_back(id);
  editors.push_back("file-manager");
  return editors;
}

}  // namespace

std::string home_directory(const std::function<std::optional<std::string>(const char* name)>& getenv) {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    auto value = getenv(name);
    // A set but empty value would give an empty `cwd`, which the interface refuses: try the next source.
    if (value && !value->empty() && is_valid_utf8(*value)) return *value;
  }
  return "/";
}

Json build_server_config(const ServerIdentity& identity) { return build_server_config(identity, {}); }

Json build_server_config(const ServerIdentity& identity, const ServerConfigEnvironment& env) {
  VersionProbeCache& probes = env.probes ? *env.probes : shared_version_probes();
  const auto getenv = env.getenv ? env.getenv : std::function(process_getenv);

  const auto claude_path = find_executable("claude");
  const auto codex_path = find_executable("codex");
  const std::optional<std::string> codex_version = codex_path ? probe_codex_version(*codex_path, probes) : std::nullopt;
  const std::optional<std::string> claude_version =
      claude_path ? probe_claude_version(*claude_path, probes) : std::nullopt;
  const std::string cwd = home_directory(getenv);
  Json settings = load_server_settings(identity);
  const bool update_checks = provider_update_checks_enabled(settings);
  const ProviderCatalogs catalogs =
      env.catalogs ? *env.catalogs : catalog::provider_catalogs(catalog::process_catalogs());

  Json doc = Json::object();
  doc["environment"] = build_environment_descriptor(identity);
  doc["auth"] = auth_descriptor();
  doc["cwd"] = cwd;
  doc["keybindingsConfigPath"] = (identity.state_dir / "keybindings.json").string();
  doc["keybindings"] = load_keybindings(identity);
  doc["issues"] = Json::array();
  Json claude = build_claude_provider_instance({claude_path.has_value(), claude_version, update_checks}, catalogs);
  Json codex = build_codex_provider_instance({codex_path.has_value(), codex_version, update_checks}, catalogs);
  conform_provider_entry(claude);
  conform_provider_entry(codex);
  doc["providers"] = configured_provider_list(settings, std::move(claude), std::move(codex));
  doc["availableEditors"] = available_editors();
  doc["observability"] = Json{{"logsDirectoryPath", (identity.state_dir / "logs").string()},
                              {"localTracingEnabled", false},
                              {"otlpTracesEnabled", false},
                              {"otlpMetricsEnabled", false}};
  doc["settings"] = std::move(settings);
  doc["shellResumeCompletionMarker"] = true;
  doc["threadResumeCompletionMarker"] = true;
  doc["threadSnapshotPagination"] = false;
  return doc;
}

}  // namespace kavri::server::config
