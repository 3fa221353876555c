// What the provider side plugs into the server's model catalogs when the server starts: the Claude catalog
// hands its per-model facts to the launch rules' table (model_facts.hpp), and the Codex catalog lists models
// through the Codex driver's app-server child (codex/model_listing.hpp). The server depends on neither, so
// these arrive as callbacks, installed before the catalogs are first loaded.
#pragma once

#include "kavri/provider/model_facts.hpp"
#include "kavri/server/catalog/catalog_services.hpp"

namespace kavri::provider {

// The catalog's facts as the launch rules read them.
ModelFactsMap launch_facts_of(const server::catalog::CatalogFactsMap& facts);

// One live listing through the Codex driver.
boost::asio::awaitable<server::catalog::CodexListing> list_codex_models_live(server::catalog::CodexListingRequest request);

void install_catalog_hooks(server::catalog::CatalogServices& services = server::catalog::process_catalogs());

}  // namespace kavri::provider
