/*
 * Connects the server's catalogs to the provider side: one callback converts catalog facts and
 * stores them for the launch rules, the other forwards a listing request to the Codex driver.
 */
#include "kavri/provider/catalog_hooks.hpp"

#include "kavri/codex/model_listing.hpp"
#include "kavri/provider/model_facts.hpp"

namespace kavri::provider {

ModelFactsMap launch_facts_of(const server::catalog::CatalogFactsMap& facts) {
  ModelFactsMap out;
  out.reserve(facts.size());
  // One catalog flag, default_long_context, fills both one-million fields, so here they never
  // differ.
  for (const auto& [id, model] : facts)
    out.emplace(id, ModelFacts{.one_million_context = model.default_long_context,
                               .one_million_default = model.default_long_context,
                               .supports_xhigh = model.offers_xhigh});
  return out;
}

boost::asio::awaitable<server::catalog::CodexListing> list_codex_models_live(
    server::catalog::CodexListingRequest request) {
  auto listing = codex::list_codex_models({std::move(request.program), std::move(request.cwd),
                                           std::move(request.client_version)});
  // An awaitable is move-only and can be awaited once, hence the move.
  co_return co_await std::move(listing);
}

void install_catalog_hooks(server::catalog::CatalogServices& services) {
  // The lambda captures nothing, so it holds no reference to services.
  services.claude.set_facts_sink([](server::catalog::CatalogFactsMap facts) { set_catalog_facts(launch_facts_of(facts)); });
  services.codex_lister.set(&list_codex_models_live);
}

}  // namespace kavri::provider
