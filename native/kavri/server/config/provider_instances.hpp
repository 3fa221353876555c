#pragma once
// Status snapshots of the two built-in provider instances (Claude, Codex) with their built-in model lists.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/json.hpp"

namespace kavri::server::config {

// What the model catalogs and the update checker know. Every hook may be left empty, which means "no catalog
// loaded": no extra models, no legacy adjustment, and an advisory with status "unknown".
struct ProviderCatalogs {
  // Claude catalog entries whose id is none of `known_slugs` (also not after dropping a "-YYYYMMDD" suffix).
  std::function<support::Json(const std::vector<std::string>& known_slugs, const std::optional<std::string>& version)>
      claude_extra_models;
  // true: listed in the catalog's overflow section; false: listed elsewhere; nothing: not listed / no catalog.
  std::function<std::optional<bool>(std::string_view slug)> claude_is_overflow;
  // Cached live Codex models that are not hidden and not among `known_slugs`.
  std::function<support::Json(const std::vector<std::string>& known_slugs)> codex_extra_models;
  std::function<support::Json(std::string_view driver, const std::optional<std::string>& version, bool update_checks)>
      version_advisory;
};

struct ProviderProbe {
  bool installed = false;
  std::optional<std::string> version;  // the CLI's version text; an empty text is sent as ""
  bool update_checks = true;
};

// A select option {id, label, isDefault}; without `is_default` the key is left out.
support::Json option_choice(std::string_view id, std::string_view label, std::optional<bool> is_default);
// A "select" option descriptor.
support::Json select_descriptor(std::string_view id, std::string_view label, support::Json options,
                                std::string_view current);
// The "serviceTier" descriptor that every Codex model carries: Standard (the default), Flex, Priority.
support::Json codex_speed_descriptor();

// One Codex model entry with its "reasoningEffort" and "serviceTier" descriptors.
support::Json build_codex_model_entry(std::string_view slug, std::string_view name, std::string_view default_effort);

// The seven built-in Codex models and the twelve built-in Claude models, in their fixed order.
support::Json builtin_codex_models();
support::Json builtin_claude_models();

// What the catalog drift report needs of one model of a Claude provider document.
struct BuiltInModelFacts {
  std::string slug;
  std::optional<std::string> default_effort;  // the first "effort" descriptor's text currentValue
  bool offers_long_context = false;           // a "contextWindow" descriptor offers "1m"
  bool operator==(const BuiltInModelFacts&) const = default;
};

// The facts of each model with a text slug in `document`'s "models" array, in document order.
std::vector<BuiltInModelFacts> claude_model_facts(const support::Json& document);
// The facts of the twelve built-in Claude models.
const std::vector<BuiltInModelFacts>& built_in_claude_model_facts();

support::Json build_claude_provider_instance(const ProviderProbe& probe, const ProviderCatalogs& catalogs = {});
support::Json build_codex_provider_instance(const ProviderProbe& probe, const ProviderCatalogs& catalogs = {});

}  // namespace kavri::server::config
