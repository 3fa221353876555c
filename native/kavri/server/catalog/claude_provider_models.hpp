// What the installed Claude catalog adds to the Claude provider's model list: entries for the catalog models
// that the built-in list does not hold, and the catalog's legacy verdict for a built-in model.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/json.hpp"

namespace kavri::server::catalog {

class ClaudeCatalog;

// One provider model entry ("fromCatalog": true) per catalog model that no excluded slug matches and that
// the installed CLI can run (`min_claude_code_version`), in catalog order. Empty without a catalog.
support::Json build_claude_catalog_models(const ClaudeCatalog& catalog, const std::vector<std::string>& excluded,
                                          const std::optional<std::string>& cli_version);

// true: the first catalog model matching `slug` is in the section "overflow"; false: in another section;
// none: not listed, or no catalog.
std::optional<bool> is_catalog_overflow_model(const ClaudeCatalog& catalog, std::string_view slug);

}  // namespace kavri::server::catalog
