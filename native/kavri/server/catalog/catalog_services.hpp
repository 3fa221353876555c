// The model catalogs of one server process and their settings, and what the configuration builder reads of
// them. The process has one set (`process_catalogs`); tests make their own.
#pragma once

#include "kavri/server/catalog/claude_catalog.hpp"
#include "kavri/server/config/provider_instances.hpp"

namespace kavri::server::catalog {

struct CatalogServices {
  ClaudeCatalog claude;
  ClaudeCatalogSource claude_source;
};

// Built on first use, with the addresses from the environment; never destroyed (background tasks may still
// read it while the process exits).
CatalogServices& process_catalogs();

// The catalog reads of the provider snapshots, bound to `services`, which must outlive the result.
config::ProviderCatalogs provider_catalogs(CatalogServices& services);

}  // namespace kavri::server::catalog
