/*
 * Holds the process-wide set of catalogs and binds it to the callbacks through which the
 * configuration builder reads models, overflow marks and version advisories. The callbacks look
 * into the services at each call, so a builder sees what the refresh task has loaded by then.
 */
#include "kavri/server/catalog/catalog_services.hpp"

#include "kavri/server/catalog/claude_provider_models.hpp"

namespace kavri::server::catalog {

CatalogServices& process_catalogs() {
  // Initialisation of a local static runs once even when several threads make the first call
  // together; the others wait for it.
  static CatalogServices* const services = [] {
    auto* made = new CatalogServices{.claude = {},
                                     .claude_source = claude_catalog_source_from_env(),
                                     .codex = {},
                                     .codex_lister = {},
                                     .published = {},
                                     .update_checks = updates::UpdateChecks(updates::update_check_settings_from_env()),
                                     .refresh_periods = {},
                                     .codex_demand = {}};
    return made;
  }();
  return *services;
}

config::ProviderCatalogs provider_catalogs(CatalogServices& services, bool asks_for_codex_list) {
  config::ProviderCatalogs catalogs;
  catalogs.claude_extra_models = [&services](const std::vector<std::string>& known,
                                             const std::optional<std::string>& version) {
    return build_claude_catalog_models(services.claude, known, version);
  };
  catalogs.claude_is_overflow = [&services](std::string_view slug) {
    return is_catalog_overflow_model(services.claude, slug);
  };
  catalogs.codex_extra_models = [&services, asks_for_codex_list](const std::vector<std::string>& known) {
    // The ask does not wait for a listing: this read returns what the catalog holds now, and the
    // refresh task brings the live list later through a republish.
    if (asks_for_codex_list) services.codex_demand.ask();
    return codex_models_from_catalog(services.codex, known);
  };
  catalogs.version_advisory = [&services](std::string_view driver, const std::optional<std::string>& version,
                                          bool update_checks) {
    return services.update_checks.build_version_advisory(driver, version, update_checks);
  };
  return catalogs;
}

}  // namespace kavri::server::catalog
