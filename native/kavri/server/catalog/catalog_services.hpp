// The model catalogs of one server process, their settings and what the configuration builder reads of them.
// The process has one set (`process_catalogs`); tests make their own.
#pragma once

#include <chrono>

#include "kavri/server/catalog/catalog_refresh.hpp"
#include "kavri/server/catalog/claude_catalog.hpp"
#include "kavri/server/catalog/codex_catalog.hpp"
#include "kavri/server/catalog/codex_live.hpp"
#include "kavri/server/config/provider_instances.hpp"
#include "kavri/server/updates/provider_update.hpp"

namespace kavri::server::catalog {

// How often the refresh task looks at the program files, and how long a full re-read of the lists lasts.
struct RefreshPeriods {
  std::chrono::seconds pass{60};
  std::chrono::seconds full{1800};
};

// Default-made: no catalog address, no npm registry, no Codex lister (tests fill in what they need).
struct CatalogServices {
  ClaudeCatalog claude;
  ClaudeCatalogSource claude_source;
  CodexCatalog codex;
  CodexListerSlot codex_lister;
  PublishedProviders published;
  updates::UpdateChecks update_checks;
  RefreshPeriods refresh_periods;
  CodexListingDemand codex_demand;
};

// Built on first use, with the addresses from the environment (KAVRICODE_CLAUDE_CATALOG_URL,
// KAVRICODE_NPM_REGISTRY_URL); never destroyed (background tasks may still read it while the process exits).
CatalogServices& process_catalogs();

// The catalog reads of the provider snapshots, bound to `services`, which must outlive the result. A read of
// the Codex list counts as an ask for it (`codex_demand`) unless the refresh task itself builds the snapshot.
config::ProviderCatalogs provider_catalogs(CatalogServices& services, bool asks_for_codex_list = true);

}  // namespace kavri::server::catalog
