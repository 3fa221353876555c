// Where the published Claude model catalog and the system's built-in Claude models disagree: catalog models
// the system does not offer, built-in models the catalog no longer lists, unknown words, per-model facts on
// which the two sides differ, models the installed CLI is too old for, and model ids that the installed CLI
// cached (in `.claude.json` in HOME) that neither side knows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "kavri/contracts/json/record_fields.hpp"

namespace kavri::server::catalog {

// One catalog model entry as the report shows it; every member has a value for a missing key.
struct ClaudeCatalogModel {
  std::string id;
  std::string name;
  std::optional<std::string> short_name;
  std::optional<std::string> description;
  std::string section = "main";
  std::optional<std::string> family;
  std::optional<std::uint64_t> max_input_tokens;
  std::optional<std::uint64_t> max_output_tokens;
  std::vector<std::string> effort_levels;
  std::optional<std::string> default_effort;
  std::optional<std::string> min_claude_code_version;
  bool quick_select = false;
};

constexpr auto describe(std::type_identity<ClaudeCatalogModel>) {
  using T = ClaudeCatalogModel;
  using contracts::field;
  using contracts::field_or_null;
  return contracts::record_fields<T>(
      field("id", &T::id), field("name", &T::name), field_or_null("shortName", &T::short_name),
      field_or_null("description", &T::description), field("section", &T::section),
      field_or_null("family", &T::family), field_or_null("maxInputTokens", &T::max_input_tokens),
      field_or_null("maxOutputTokens", &T::max_output_tokens), field("effortLevels", &T::effort_levels),
      field_or_null("defaultEffort", &T::default_effort),
      field_or_null("minClaudeCodeVersion", &T::min_claude_code_version), field("quickSelect", &T::quick_select));
}

struct ClaudeCatalogMismatch {
  std::string id;
  std::string field;  // "contextWindow", "defaultEffort" or "xhigh"
  std::string kavricode;
  std::string catalog;
  bool operator==(const ClaudeCatalogMismatch&) const = default;
};

constexpr auto describe(std::type_identity<ClaudeCatalogMismatch>) {
  using T = ClaudeCatalogMismatch;
  using contracts::field;
  return contracts::record_fields<T>(field("id", &T::id), field("field", &T::field),
                                     field("kavricode", &T::kavricode), field("catalog", &T::catalog));
}

struct ClaudeCatalogDrift {
  std::vector<std::string> new_models;
  std::vector<std::string> retired_models;
  std::vector<std::string> unknown_families;        // byte order, each once
  std::vector<std::string> unknown_effort_levels;   // byte order, each once
  std::vector<std::string> unknown_thinking_modes;
  std::vector<ClaudeCatalogMismatch> capability_mismatches;
  std::vector<std::string> cli_only_models;         // byte order, each once
  std::vector<std::string> models_needing_newer_cli;
};

constexpr auto describe(std::type_identity<ClaudeCatalogDrift>) {
  using T = ClaudeCatalogDrift;
  using contracts::field;
  return contracts::record_fields<T>(
      field("newModels", &T::new_models), field("retiredModels", &T::retired_models),
      field("unknownFamilies", &T::unknown_families), field("unknownEffortLevels", &T::unknown_effort_levels),
      field("unknownThinkingModes", &T::unknown_thinking_modes),
      field("capabilityMismatches", &T::capability_mismatches), field("cliOnlyModels", &T::cli_only_models),
      field("modelsNeedingNewerCli", &T::models_needing_newer_cli));
}

// `catalog_given`: a catalog document was handed in at all (retired models are judged only then). `home`:
// the folder whose `.claude.json` holds the CLI's cached model ids; none reads nothing. Never fails.
ClaudeCatalogDrift compute_claude_catalog_drift(const std::vector<ClaudeCatalogModel>& rows,
                                                const std::vector<std::string>& thinking_modes, bool catalog_given,
                                                const std::optional<std::string>& cli_version,
                                                const std::optional<std::filesystem::path>& home);

}  // namespace kavri::server::catalog
