/*
 * Turns the models of the catalog in use into provider entries with option descriptors, and looks
 * up whether a model sits in the overflow section. Both public functions read the current
 * document, walk its models in order and treat a missing document or list as nothing to report.
 * Fields of an unexpected type are passed over instead of raising an error, so one odd model does
 * not spoil the rest.
 */
#include "kavri/server/catalog/claude_provider_models.hpp"

#include <algorithm>

#include "kavri/server/catalog/claude_catalog.hpp"
#include "kavri/server/catalog/claude_model_ids.hpp"
#include "kavri/server/config/provider_instances.hpp"

namespace kavri::server::catalog {

using support::Json;

namespace {

std::string_view claude_effort_label(std::string_view level) {
  if (level == "low") return "Low";
  if (level == "medium") return "Medium";
  if (level == "high") return "High";
  if (level == "xhigh") return "Extra High";
  if (level == "max") return "Max";
  // An unknown level serves as its own label, so a new one in the catalog still shows.
  return level;
}

// A missing key, a value that is not an array and an array without texts all give an empty list.
std::vector<std::string> claude_text_elements(const Json& object, std::string_view key) {
  std::vector<std::string> out;
  auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return out;
  for (const Json& element : *found)
    if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

Json claude_effort_descriptor(const std::vector<std::string>& levels, const Json& runtime) {
  // Needs at least one level, which the caller checks. Three levels give index 1, the middle; four
  // give index 2, the upper of the two middle ones.
  std::string current = levels[levels.size() / 2];
  // A default that is not among the levels is ignored, so the current value is one of the offered
  // options.
  if (const std::string* wanted = text_member(runtime, "default_effort"); wanted && std::ranges::find(levels, *wanted) != levels.end())
    current = *wanted;
  Json options = Json::array();
  for (const std::string& level : levels)
    options.push_back(config::option_choice(level, claude_effort_label(level),
                                            level == current ? std::optional<bool>(true) : std::nullopt));
  // Offered in addition to the catalog's levels and never the default, as it is added after the
  // current level is chosen.
  options.push_back(config::option_choice("ultrathink", "Ultrathink", std::nullopt));
  Json descriptor = config::select_descriptor("effort", "Reasoning", std::move(options), current);
  descriptor["promptInjectedValues"] = Json::array({"ultrathink"});
  return descriptor;
}

Json claude_context_window_descriptor(const Json& runtime) {
  const std::string* family = text_member(runtime, "family");
  // A missing family counts as not sonnet and gets the long window.
  const std::string current = family && *family == "sonnet" ? "200k" : "1m";
  // Both options state isDefault as true or false, unlike the effort options, where only the
  // current one carries a value.
  Json options = Json::array(
      {config::option_choice("200k", "200k", current == "200k"), config::option_choice("1m", "1M", current == "1m")});
  return config::select_descriptor("contextWindow", "Context Window", std::move(options), current);
}

Json claude_option_descriptors(const Json& model) {
  Json descriptors = Json::array();
  auto runtime = model.find("runtime");
  if (runtime == model.end() || !runtime->is_object()) return descriptors;
  if (auto levels = claude_text_elements(*runtime, "effort_levels"); !levels.empty())
    descriptors.push_back(claude_effort_descriptor(levels, *runtime));
  auto tokens = runtime->find("max_input_tokens");
  // One million is the lower bound, inclusive. A missing value is passed as null and gives no
  // descriptor.
  if (const auto max_input = plain_unsigned(tokens == runtime->end() ? nullptr : &*tokens); max_input && *max_input >= 1'000'000)
    descriptors.push_back(claude_context_window_descriptor(*runtime));
  return descriptors;
}

std::string catalog_display_name(const Json& model, const std::string& id) {
  const std::string* name = text_member(model, "name");
  if (!name) return id;
  if (name->starts_with("Claude")) return *name;
  return "Claude " + *name;
}

// The catalog id is the candidate, so a plain slug also excludes the dated id, but a dated slug
// does not exclude the plain one.
bool excluded_by_slug(const std::vector<std::string>& excluded, std::string_view id) {
  return std::ranges::any_of(excluded, [&](const std::string& slug) { return model_id_matches(id, slug); });
}

bool in_catalog_overflow_section(const Json& model) {
  const std::string* section = text_member(model, "section");
  return section && *section == "overflow";
}

}  // namespace

Json build_claude_catalog_models(const ClaudeCatalog& catalog, const std::vector<std::string>& excluded,
                                 const std::optional<std::string>& cli_version) {
  Json entries = Json::array();
  const auto document = catalog.document();
  // The pointer leads into the document, so the document variable has to outlive the loop.
  const Json* models = document ? claude_catalog_models(*document) : nullptr;
  if (!models) return entries;
  for (const Json& model : *models) {
    const std::string* id = text_member(model, "id");
    if (!id || excluded_by_slug(excluded, *id)) continue;
    // A model is dropped only when both versions are known: CLI "2.0.9" fails a minimum of
    // "2.1.0", while an unknown CLI version lets it through.
    if (const std::string* minimum = text_member(model, "min_claude_code_version");
        minimum && cli_version && is_older_version(*cli_version, *minimum))
      continue;
    Json entry = Json::object();
    entry["slug"] = strip_model_date_suffix(*id).value_or(*id);
    // Falls back to the id as listed, date included, although the slug has lost it.
    entry["name"] = catalog_display_name(model, *id);
    entry["isCustom"] = false;
    entry["fromCatalog"] = true;
    entry["capabilities"] = Json{{"optionDescriptors", claude_option_descriptors(model)}};
    // The key is left out, not set to false, for other sections.
    if (in_catalog_overflow_section(model)) entry["isLegacy"] = true;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<bool> is_catalog_overflow_model(const ClaudeCatalog& catalog, std::string_view slug) {
  const auto document = catalog.document();
  const Json* models = document ? claude_catalog_models(*document) : nullptr;
  if (!models) return std::nullopt;
  for (const Json& model : *models) {
    const std::string* id = text_member(model, "id");
    // The first match decides, even over a later exact one. A match without a section gives false,
    // not none.
    if (id && model_id_matches(*id, slug)) return in_catalog_overflow_section(model);
  }
  return std::nullopt;
}

}  // namespace kavri::server::catalog
