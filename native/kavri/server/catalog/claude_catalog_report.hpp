// The answer of `claudeCode.getModelCatalog`: the catalog's models as rows, its alias map and vocabulary, its
// version and validity, the installed Claude Code CLI's version and the drift against the built-in models,
// plus where the catalog came from (`source`, `fetchedAt`, `error`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "kavri/support/json.hpp"

namespace kavri::server::catalog {

class ClaudeCatalog;
struct ClaudeCatalogSource;

// The folder of the CLI's `.claude.json`: HOME, when set.
std::optional<std::filesystem::path> claude_cli_home_from_env();

// The report without `source`, `fetchedAt` and `error`. Reads `.claude.json` in `home`: blocking.
support::Json build_claude_catalog_report(const std::optional<support::Json>& catalog,
                                          const std::optional<std::string>& cli_version,
                                          const std::optional<std::filesystem::path>& home);

// Loads the catalog (asking the remote address even when the cache is fresh when `refresh`), asks the CLI
// at `claude_program` for its version and builds the whole report. Never fails; blocking.
support::Json get_claude_model_catalog(ClaudeCatalog& catalog, const ClaudeCatalogSource& source,
                                       const std::filesystem::path& state_dir,
                                       const std::optional<std::filesystem::path>& claude_program, bool refresh);

}  // namespace kavri::server::catalog
