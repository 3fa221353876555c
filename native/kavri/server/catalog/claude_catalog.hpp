// The Claude model catalog that Claude Code's maker publishes: the copy in use, its cache file
// `claude-model-catalog.json` in the state directory, the load that chooses between a fresh cache and the
// remote address (a day's freshness, a conditional request with the entity tag, a stale cache as fall-back),
// and the per-model facts handed to the provider side (long context by default, accepts "xhigh").
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server::catalog {

inline constexpr std::string_view kClaudeCatalogCacheFile = "claude-model-catalog.json";
inline constexpr std::string_view kClaudeCatalogPath = "/model-catalog/v1/catalog.json";
inline constexpr std::string_view kClaudeCatalogUrlVariable = "KAVRICODE_CLAUDE_CATALOG_URL";
// Where Claude Code's maker publishes the catalog.
inline constexpr std::string_view kClaudeCatalogBase = "https://downloads.claude.ai";
inline constexpr std::int64_t kClaudeCatalogFreshMillis = 86'400'000;

struct CatalogModelFacts {
  bool default_long_context = false;  // at least 1,000,000 input tokens and not of the "sonnet" family
  bool offers_xhigh = false;          // its effort levels hold "xhigh"
  bool operator==(const CatalogModelFacts&) const = default;
};
using CatalogFactsMap = std::map<std::string, CatalogModelFacts, std::less<>>;
using CatalogFactsSink = std::function<void(CatalogFactsMap)>;

// What one load ended with.
struct ClaudeCatalogLoad {
  std::optional<support::Json> catalog;   // absent only with source "unavailable"
  std::optional<std::string> fetched_at;  // the fetchedAt of the record in use
  std::optional<std::string> error;       // why the remote address was not usable
  std::string source;                     // "remote", "cache" or "unavailable"
};

// Where the published document is fetched from. No address: nothing is requested and the load falls back
// to the cache with the error "no catalog address is configured".
struct ClaudeCatalogSource {
  std::optional<std::string> url;
  std::chrono::milliseconds limit{20000};
};

// The published address, or another base from KAVRICODE_CLAUDE_CATALOG_URL when it is set and not blank
// (the document's path is appended to it).
ClaudeCatalogSource claude_catalog_source_from_env();

// The model selector configuration (surfaces.cc.model_selector_config[0]) and its models array; null when a
// step of the path is missing or of another type.
const support::Json* claude_selector_config(const support::Json& document);
const support::Json* claude_catalog_models(const support::Json& document);

// A key's value as a non-negative integer written without fraction or exponent.
std::optional<std::uint64_t> plain_unsigned(const support::Json* value);
// A member that is text, else null.
const std::string* text_member(const support::Json& object, std::string_view key);

// The facts of every catalog model with a text id, under its undated id and under the id itself.
CatalogFactsMap compute_catalog_facts(const support::Json& document);

// The catalog document in use. Readers take a snapshot and walk it without holding anything.
class ClaudeCatalog {
 public:
  // Null until the first install.
  std::shared_ptr<const support::Json> document() const;
  // Hands the document's facts to the sink, then makes the document the one in use.
  void install(support::Json document);
  // Where the facts go; the facts of a document already in use are handed over at once.
  void set_facts_sink(CatalogFactsSink sink);

 private:
  mutable std::mutex document_mutex_;
  std::shared_ptr<const support::Json> document_;
  std::mutex install_mutex_;  // keeps facts and document in install order
  CatalogFactsSink sink_;
};

// Reads and maybe rewrites the cache, may make one request, installs the document it ends with. Never fails;
// blocking (run it on the blocking pool).
ClaudeCatalogLoad load_claude_catalog(ClaudeCatalog& catalog, const std::filesystem::path& state_dir, bool force,
                                      const ClaudeCatalogSource& source);

// Writes the cache record and returns the fetchedAt it carries (also when the write failed, which is logged).
std::string write_claude_catalog_cache(const std::filesystem::path& state_dir, const support::Json& document,
                                       const std::optional<std::string>& etag, std::string_view url);

// A load whose result is dropped; an error is logged.
void refresh_claude_catalog(ClaudeCatalog& catalog, const std::filesystem::path& state_dir, bool force,
                            const ClaudeCatalogSource& source);

}  // namespace kavri::server::catalog
