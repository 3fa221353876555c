// Keeping the providers' model lists current while the server runs: the refresh task loads both catalogs at
// start, watches the `claude` and `codex` program files and reads the lists again when one changes or every
// 30 minutes; every re-read ends in a republish that sends `providerStatuses` to the connected interfaces
// only when a summary of the model lists changed.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kavri/support/json.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::catalog {

struct CatalogServices;

// The summary of the providers last sent by a republish; shared by every refresh task of the process.
class PublishedProviders {
 public:
  // Stores `fingerprint` and gives true, unless it equals the stored one (then false, nothing stored).
  bool replace_if_changed(std::string fingerprint);

 private:
  std::mutex mutex_;  // "published lock"
  std::optional<std::string> last_;
};

// The model lists of a providers array: instance ids, model slugs and names, legacy marks and each option
// descriptor's id, current value and number of choices. Anything else of a provider takes no part.
std::string provider_models_fingerprint(const support::Json& providers);

// "<canonical path>:<size>:<mtime seconds>" of a program file; empty when there is no program.
std::string cli_fingerprint(const std::optional<std::filesystem::path>& program);

// What each pass of the refresh task compares with the pass before: both programs looked up on the search
// path and fingerprinted. Blocking (file metadata).
struct AgentProgramFingerprints {
  std::string claude;
  std::string codex;
};
AgentProgramFingerprints agent_program_fingerprints();

// The walk over an array of model objects: the next element's text `slug`; others are passed over.
struct ModelSlugWalk {
  const support::Json* models = nullptr;
  std::size_t next = 0;
};
std::optional<std::string> next_model_slug(ModelSlugWalk& walk);

// The `providers` of a configuration built now with `services`' catalogs (JSON null when it has none).
boost::asio::awaitable<support::Json> build_providers(std::shared_ptr<AppState> state, CatalogServices& services);
// Sends {"providers": providers} as "providerStatuses" on the server-config stream.
void publish_providers(const AppState& state, support::Json providers);

// Rebuilds the providers and publishes them when their fingerprint changed; true when it published.
boost::asio::awaitable<bool> republish_providers(std::shared_ptr<AppState> state, CatalogServices& services);

// Reads both catalogs again (the Claude catalog forced, on the blocking pool, beside the live Codex listing)
// and republishes. Reports nothing.
boost::asio::awaitable<void> refresh_provider_models(std::shared_ptr<AppState> state, CatalogServices& services);

// The refresh task: runs until the process ends (or the task is stopped).
boost::asio::awaitable<void> catalog_refresh_loop(std::shared_ptr<AppState> state, CatalogServices& services);

// Starts the refresh task on a strand of `executor` and returns at once.
void spawn_catalog_refresh(boost::asio::any_io_executor executor, std::shared_ptr<AppState> state,
                           CatalogServices& services);

}  // namespace kavri::server::catalog
