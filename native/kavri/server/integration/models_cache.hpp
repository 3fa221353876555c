// The Claude model list of the integration methods, read from the server configuration document and kept
// for 60 seconds: building the document looks up and probes the agent programs (the probes keep their own
// cache). Callers that find the list stale each build it; none waits for another, and the last to store wins.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "kavri/server/integration/models.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::integration {

inline constexpr std::chrono::seconds kModelsCacheLifetime{60};

// The models of the configuration's first provider whose instanceId is "claudeAgent"; entries without a
// slug are dropped. Empty when there is no such provider or it lists no models.
ModelList models_of_server_config(const support::Json& document);

class ModelsCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Builds the server configuration document (off the connection's threads).
  using Source = std::function<support::async::Awaitable<support::Json>(std::shared_ptr<AppState>)>;

  explicit ModelsCache(Source source, Clock clock = &std::chrono::steady_clock::now);

  // A copy of the list: the cached one while it is younger than the lifetime, else a new build. Never fails.
  support::async::Awaitable<ModelList> load(std::shared_ptr<AppState> state);

 private:
  std::optional<ModelList> fresh_copy() const;

  Source source_;
  Clock clock_;
  mutable std::mutex mutex_;   // the models cache's; held only to read or replace the list
  std::optional<std::chrono::steady_clock::time_point> filled_at_;
  ModelList models_;
};

// The process's cache, built from `build_server_config` on the blocking pool.
ModelsCache& process_models_cache();

// Puts another cache in place of the process's for the guard's lifetime (tests with a fixed configuration).
class ModelsCacheOverride {
 public:
  explicit ModelsCacheOverride(ModelsCache& cache);
  ~ModelsCacheOverride();
  ModelsCacheOverride(const ModelsCacheOverride&) = delete;
  ModelsCacheOverride& operator=(const ModelsCacheOverride&) = delete;

 private:
  ModelsCache* previous_;
};

support::async::Awaitable<ModelList> load_integration_models(std::shared_ptr<AppState> state);

}  // namespace kavri::server::integration
