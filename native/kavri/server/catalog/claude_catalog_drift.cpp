#include "kavri/server/catalog/claude_catalog_drift.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "kavri/server/catalog/claude_model_ids.hpp"
#include "kavri/server/config/provider_instances.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::catalog {

namespace fs = std::filesystem;
using support::Json;

namespace {

constexpr std::array<std::string_view, 4> kKnownFamilies = {"opus", "haiku", "sonnet", "mythos"};
constexpr std::array<std::string_view, 5> kKnownEffortLevels = {"low", "medium", "high", "xhigh", "max"};
constexpr std::array<std::string_view, 3> kKnownThinkingModes = {"off", "auto", "extended"};

template <std::size_t N>
bool listed_in(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

const config::BuiltInModelFacts* matched_built_in(const std::vector<config::BuiltInModelFacts>& built_in,
                                                  std::string_view id) {
  for (const auto& facts : built_in)
    if (model_id_matches(id, facts.slug)) return &facts;
  return nullptr;
}

void judge_matched_row(const ClaudeCatalogModel& row, const config::BuiltInModelFacts& facts,
                       std::vector<ClaudeCatalogMismatch>& out) {
  const bool catalog_long = row.max_input_tokens && *row.max_input_tokens >= 1'000'000;
  const bool system_long = listed_in(kLongContextModels, facts.slug) || facts.offers_long_context;
  if (catalog_long != system_long)
    out.push_back({row.id, "contextWindow", system_long ? "1m offered" : "200k only", catalog_long ? "1m" : "200k"});
  if (facts.default_effort && row.default_effort && *facts.default_effort != *row.default_effort)
    out.push_back({row.id, "defaultEffort", *facts.default_effort, *row.default_effort});
  const bool offered = std::ranges::find(row.effort_levels, "xhigh") != row.effort_levels.end();
  const bool accepted = listed_in(kExtraHighEffortModels, facts.slug);
  if (accepted && !offered) out.push_back({row.id, "xhigh", "accepted", "not offered"});
  if (offered && !accepted) out.push_back({row.id, "xhigh", "clamped to max", "accepted"});
}

std::string without_one_million_markers(std::string id) {
  while (id.ends_with("[1m]")) id.resize(id.size() - 4);
  return id;
}

// The ids in `.claude.json`'s additionalModelOptionsCache and modelAccessCache, markers removed, each once.
std::set<std::string> cli_cached_model_ids(const std::optional<fs::path>& home) {
  std::set<std::string> ids;
  if (!home) return ids;
  auto text = support::read_file(*home / ".claude.json");
  if (!text) return ids;
  auto document = support::parse_json(*text);
  if (!document || !document->is_object()) return ids;
  for (const char* key : {"additionalModelOptionsCache", "modelAccessCache"}) {
    auto list = document->find(key);
    if (list == document->end() || !list->is_array()) continue;
    for (const Json& element : *list) {
      const Json* id = nullptr;
      if (element.is_string()) {
        id = &element;
      } else if (element.is_object()) {
        for (const char* member : {"value", "id", "model"})
          if (auto found = element.find(member); found != element.end()) {
            id = &*found;
            break;
          }
      }
      if (id && id->is_string()) ids.insert(without_one_million_markers(id->get<std::string>()));
    }
  }
  return ids;
}

}  // namespace

ClaudeCatalogDrift compute_claude_catalog_drift(const std::vector<ClaudeCatalogModel>& rows,
                                                const std::vector<std::string>& thinking_modes, bool catalog_given,
                                                const std::optional<std::string>& cli_version,
                                                const std::optional<fs::path>& home) {
  const auto& built_in = config::built_in_claude_model_facts();
  ClaudeCatalogDrift drift;
  std::set<std::string> families;
  std::set<std::string> efforts;
  for (const ClaudeCatalogModel& row : rows) {
    if (row.family && !listed_in(kKnownFamilies, *row.family)) families.insert(*row.family);
    for (const std::string& level : row.effort_levels)
      if (!listed_in(kKnownEffortLevels, level)) efforts.insert(level);
    if (row.min_claude_code_version && cli_version && is_older_version(*cli_version, *row.min_claude_code_version))
      drift.models_needing_newer_cli.push_back(row.id);
    const config::BuiltInModelFacts* facts = matched_built_in(built_in, row.id);
    if (!facts) {
      drift.new_models.push_back(row.id);
      continue;
    }
    judge_matched_row(row, *facts, drift.capability_mismatches);
  }
  drift.unknown_families.assign(families.begin(), families.end());
  drift.unknown_effort_levels.assign(efforts.begin(), efforts.end());

  const auto listed_by_catalog = [&rows](std::string_view reference) {
    return std::ranges::any_of(rows, [&](const ClaudeCatalogModel& row) { return model_id_matches(row.id, reference); });
  };
  if (catalog_given)
    for (const auto& facts : built_in)
      if (!listed_by_catalog(facts.slug)) drift.retired_models.push_back(facts.slug);

  for (const std::string& mode : thinking_modes)
    if (!listed_in(kKnownThinkingModes, mode)) drift.unknown_thinking_modes.push_back(mode);

  for (const std::string& id : cli_cached_model_ids(home)) {
    const bool built_in_match = std::ranges::any_of(built_in, [&](const auto& f) { return model_id_matches(id, f.slug); });
    if (!built_in_match && !listed_by_catalog(id)) drift.cli_only_models.push_back(id);
  }
  return drift;
}

}  // namespace kavri::server::catalog
