// The models the installed Codex program offers: the catalog in use, filled by a live listing of the Codex
// app-server (codex_live.hpp) or from disk, the server's own cache of the last live list
// (`codex-model-catalog.json` in the state directory) and, failing that, the model cache Codex keeps in its
// home directory (`models_cache.json`); and the Codex provider entries made from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::catalog {

inline constexpr std::string_view kCodexCatalogCacheFile = "codex-model-catalog.json";

struct CodexModel {
  std::string slug;            // the id sent to Codex
  std::string name;
  std::string description;     // may be empty
  std::string default_effort;  // may be empty
  std::vector<std::string> efforts;
  bool hidden = false;
  bool is_default = false;
  bool deprecated = false;  // the source offers an upgrade away from it
  bool operator==(const CodexModel&) const = default;
};

// The cache file's model object: all eight written; read with description and the flags defaulted.
constexpr auto describe(std::type_identity<CodexModel>) {
  using T = CodexModel;
  using contracts::field;
  using contracts::Presence;
  return contracts::record_fields<T>(
      field("slug", &T::slug), field("name", &T::name), field("description", &T::description, Presence::Defaulted),
      field("default_effort", &T::default_effort), field("efforts", &T::efforts),
      field("hidden", &T::hidden, Presence::Defaulted), field("is_default", &T::is_default, Presence::Defaulted),
      field("deprecated", &T::deprecated, Presence::Defaulted));
}

// The catalog in use: absent until the first store, then a whole list that each store replaces.
class CodexCatalog {
 public:
  std::shared_ptr<const std::vector<CodexModel>> models() const;  // null while absent
  bool present() const { return models() != nullptr; }
  void store(std::vector<CodexModel> models);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<CodexModel>> models_;
};

using GetEnv = std::function<std::optional<std::string>(const char* name)>;

// Codex's home: CODEX_HOME as it is, else ".codex" in HOME, else in USERPROFILE. An empty `getenv` reads the
// process environment.
std::optional<std::filesystem::path> codex_home_dir(const GetEnv& getenv = {});

// The models of the server's own cache file, or none when it is missing or unusable in any way.
std::optional<std::vector<CodexModel>> read_codex_catalog_cache(std::string_view text);

// The walk over the `models` array of Codex's `models_cache.json`: each element with a text slug as
// (priority, model); elements without one are passed over. A missing or unusable priority sorts last.
struct CodexCacheWalk {
  const support::Json* models = nullptr;
  std::size_t next = 0;
};
std::optional<std::pair<std::uint64_t, CodexModel>> next_codex_model_entry(CodexCacheWalk& walk);

// Stores the list of the own cache file, else of Codex's cache (sorted by priority); stores nothing when
// neither yields a list. Reports nothing.
void load_codex_catalog_from_disk(CodexCatalog& catalog, const std::filesystem::path& state_dir,
                                  const GetEnv& getenv = {});

// Writes {"fetchedAt", "models"} compactly; a failure is logged.
void write_codex_catalog_cache(const std::filesystem::path& state_dir, const std::vector<CodexModel>& models);

// The label of an effort id: the fixed words, else the id with its first character upper-cased.
std::string codex_effort_label(std::string_view id);

// The provider model entry of one model: reasoning descriptor (when it has efforts), speed descriptor.
support::Json codex_model_provider_entry(const CodexModel& model);

// The entries of the catalog's models that are not hidden and whose slug is none of `excluded` (compared
// exactly), in catalog order; empty while the catalog is absent.
support::Json codex_models_from_catalog(const CodexCatalog& catalog, const std::vector<std::string>& excluded);

}  // namespace kavri::server::catalog
