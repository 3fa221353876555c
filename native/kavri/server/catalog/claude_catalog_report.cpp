#include "kavri/server/catalog/claude_catalog_report.hpp"

#include <cstdlib>
#include <utility>
#include <vector>

#include "kavri/server/catalog/claude_catalog.hpp"
#include "kavri/server/catalog/claude_catalog_drift.hpp"
#include "kavri/server/catalog/record_value.hpp"
#include "kavri/server/config/version_probe.hpp"

namespace kavri::server::catalog {

namespace fs = std::filesystem;
using support::Json;

namespace {

std::optional<std::string> report_text(const Json& object, std::string_view key) {
  const std::string* text = text_member(object, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::uint64_t> report_count(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  return plain_unsigned(found == object.end() ? nullptr : &*found);
}

ClaudeCatalogModel report_row(const Json& model) {
  ClaudeCatalogModel row;
  row.id = report_text(model, "id").value_or("");
  row.name = report_text(model, "name").value_or("");
  row.short_name = report_text(model, "short_name");
  row.description = report_text(model, "description");
  row.section = report_text(model, "section").value_or("main");
  row.min_claude_code_version = report_text(model, "min_claude_code_version");
  if (!model.is_object()) return row;
  if (auto quick = model.find("quick_select"); quick != model.end() && quick->is_boolean()) row.quick_select = quick->get<bool>();
  auto runtime = model.find("runtime");
  if (runtime == model.end() || !runtime->is_object()) return row;
  row.family = report_text(*runtime, "family");
  row.max_input_tokens = report_count(*runtime, "max_input_tokens");
  row.max_output_tokens = report_count(*runtime, "max_output_tokens");
  row.default_effort = report_text(*runtime, "default_effort");
  if (auto levels = runtime->find("effort_levels"); levels != runtime->end() && levels->is_array())
    for (const Json& level : *levels)
      if (level.is_string()) row.effort_levels.push_back(level.get<std::string>());
  return row;
}

Json report_aliases(const Json& config) {
  Json aliases = Json::object();
  auto targets = config.find("provider_alias_targets");
  if (targets == config.end() || !targets->is_object()) return aliases;
  for (const auto& [alias, target] : targets->items()) {
    if (target.is_string()) aliases[alias] = target;
    else if (const std::string* id = text_member(target, "default")) aliases[alias] = *id;
  }
  return aliases;
}

std::vector<std::string> report_vocabulary_words(const Json& vocabulary, std::string_view key) {
  std::vector<std::string> words;
  auto member = vocabulary.find(key);
  if (member == vocabulary.end() || !member->is_object()) return words;
  for (const auto& [word, ignored] : member->items()) words.push_back(word);
  return words;
}

}  // namespace

std::optional<fs::path> claude_cli_home_from_env() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return fs::path(home);
}

Json build_claude_catalog_report(const std::optional<Json>& catalog, const std::optional<std::string>& cli_version,
                                 const std::optional<fs::path>& home) {
  std::vector<ClaudeCatalogModel> rows;
  Json aliases = Json::object();
  std::vector<std::string> effort_levels;
  std::vector<std::string> thinking_modes;
  if (const Json* config = catalog ? claude_selector_config(*catalog) : nullptr) {
    if (auto models = config->find("models"); models != config->end() && models->is_array())
      for (const Json& model : *models) rows.push_back(report_row(model));
    aliases = report_aliases(*config);
    if (auto vocabulary = config->find("settings_vocabulary"); vocabulary != config->end() && vocabulary->is_object()) {
      effort_levels = report_vocabulary_words(*vocabulary, "effort_level");
      thinking_modes = report_vocabulary_words(*vocabulary, "thinking_mode");
    }
  }
  const ClaudeCatalogDrift drift =
      compute_claude_catalog_drift(rows, thinking_modes, catalog.has_value(), cli_version, home);

  const Json top = catalog ? *catalog : Json(nullptr);
  Json report = Json::object();
  report["version"] = 1;
  const auto catalog_version = report_count(top, "version");
  report["catalogVersion"] = catalog_version ? Json(*catalog_version) : Json(nullptr);
  support::set_or_null(report, "issuedAt", report_text(top, "issued_at"));
  support::set_or_null(report, "expiresAt", report_text(top, "expires_at"));
  support::set_or_null(report, "installedCliVersion", cli_version);
  report["models"] = record_value(rows);
  report["aliases"] = std::move(aliases);
  report["vocabulary"] = Json{{"effortLevels", record_value(effort_levels)}, {"thinkingModes", record_value(thinking_modes)}};
  report["drift"] = record_value(drift);
  return report;
}

Json get_claude_model_catalog(ClaudeCatalog& catalog, const ClaudeCatalogSource& source, const fs::path& state_dir,
                              const std::optional<fs::path>& claude_program, bool refresh) {
  ClaudeCatalogLoad load = load_claude_catalog(catalog, state_dir, refresh, source);
  const std::optional<std::string> version =
      claude_program ? config::probe_claude_version(*claude_program) : std::nullopt;
  Json report = build_claude_catalog_report(load.catalog, version, claude_cli_home_from_env());
  report["source"] = load.source;
  support::set_or_null(report, "fetchedAt", load.fetched_at);
  support::set_or_null(report, "error", load.error);
  return report;
}

}  // namespace kavri::server::catalog
