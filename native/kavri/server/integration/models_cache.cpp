/*
 * Reads the Claude models out of the server configuration document and keeps them for repeated
 * use. load answers from the stored list while it is fresh; otherwise it awaits the source,
 * extracts the models and stores them with the time. The mutex covers reads and writes of the list
 * but no co_await. One atomic pointer names the cache that load_integration_models uses, and an
 * override swaps it.
 */
#include "kavri/server/integration/models_cache.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/config/server_config.hpp"
#include "kavri/support/async/blocking_async.hpp"

namespace kavri::server::integration {

namespace asio = boost::asio;
using support::Json;

ModelList models_of_server_config(const Json& document) {
  ModelList models;
  const Json* providers = document.is_object() ? support::find_member(document, "providers") : nullptr;
  if (!providers || !providers->is_array()) return models;
  for (const Json& provider : *providers) {
    if (!provider.is_object()) continue;
    const Json* instance = support::find_member(provider, "instanceId");
    if (!instance || !instance->is_string() || instance->get_ref<const std::string&>() != "claudeAgent") continue;
    const Json* entries = support::find_member(provider, "models");
    // Ends the search rather than moving on: the first matching provider decides, even when it has
    // no models array.
    if (!entries || !entries->is_array()) return models;
    for (const Json& entry : *entries)
      if (auto model = parse_integration_model(entry)) models.push_back(std::move(*model));
    return models;
  }
  return models;
}

ModelsCache::ModelsCache(Source source, Clock clock) : source_(std::move(source)), clock_(std::move(clock)) {}

std::optional<ModelList> ModelsCache::fresh_copy() const {
  std::lock_guard lock(mutex_);
  if (!filled_at_) return std::nullopt;
  // The clock runs with the mutex held, here and in load, so a supplied clock must not call back
  // into this cache.
  const auto now = clock_();
  // A clock reading before the fill (it cannot go back, but a test clock may) counts as fresh.
  if (now >= *filled_at_ && now - *filled_at_ >= kModelsCacheLifetime) return std::nullopt;
  return models_;
}

asio::awaitable<ModelList> ModelsCache::load(std::shared_ptr<AppState> state) {
  if (auto fresh = fresh_copy()) co_return std::move(*fresh);
  Json document = co_await source_(std::move(state));
  ModelList models = models_of_server_config(document);
  {
    // Replaces whatever a build that ended meanwhile stored.
    std::lock_guard lock(mutex_);
    // The age counts from the end of the build, so a slow build does not shorten the list's life.
    filled_at_ = clock_();
    models_ = models;
  }
  co_return models;
}

namespace {

asio::awaitable<Json> build_config_document(std::shared_ptr<AppState> state) {
  // The document probes the agent programs: off the connection's threads.
  auto build = [identity = state->config] { return config::build_server_config(identity); };
  co_return co_await support::async::run_blocking(std::move(build));
}

std::atomic<ModelsCache*>& current_cache() {
  // Never destroyed: calls still running while the process exits may read it.
  static auto* built_in = new ModelsCache(&build_config_document);
  static std::atomic<ModelsCache*> current{built_in};
  return current;
}

}  // namespace

ModelsCache& process_models_cache() { return *current_cache().load(); }

// The exchange returns the cache in use until now, so nested guards must end in reverse order, and
// the given cache must outlive its guard.
ModelsCacheOverride::ModelsCacheOverride(ModelsCache& cache) : previous_(current_cache().exchange(&cache)) {}
ModelsCacheOverride::~ModelsCacheOverride() { current_cache().store(previous_); }

asio::awaitable<ModelList> load_integration_models(std::shared_ptr<AppState> state) {
  co_return co_await process_models_cache().load(std::move(state));
}

}  // namespace kavri::server::integration
