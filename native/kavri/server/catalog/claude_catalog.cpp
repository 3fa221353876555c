#include "kavri/server/catalog/claude_catalog.hpp"

#include <cstdlib>
#include <utility>
#include <variant>

#include "kavri/core/time/time.hpp"
#include "kavri/server/catalog/claude_model_ids.hpp"
#include "kavri/server/catalog/http_fetch.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::catalog {

namespace fs = std::filesystem;
using support::Json;

namespace {

constexpr std::string_view kClaudeCatalogTarget = "kavri_server::claude_catalog";

struct CachedClaudeCatalog {
  Json document;
  std::string fetched_at;
  std::optional<std::string> etag;
};

// A usable cache record, or none for a file that is missing, unreadable or of another shape.
std::optional<CachedClaudeCatalog> read_claude_catalog_cache(const fs::path& state_dir) {
  auto text = support::read_file(state_dir / kClaudeCatalogCacheFile);
  if (!text) return std::nullopt;
  auto parsed = support::parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const std::string* fetched_at = text_member(*parsed, "fetchedAt");
  auto catalog = parsed->find("catalog");
  if (!fetched_at || catalog == parsed->end() || !catalog->is_object() || !catalog->contains("surfaces"))
    return std::nullopt;
  CachedClaudeCatalog cached{std::move(*catalog), *fetched_at, std::nullopt};
  if (const std::string* etag = text_member(*parsed, "etag")) cached.etag = *etag;
  return cached;
}

bool is_fresh_catalog_time(const std::string& fetched_at) {
  const auto written = core::parse_timestamp_ms(fetched_at);
  if (!written) return false;
  // A time in the future counts as fresh.
  return core::now_ms() - *written < kClaudeCatalogFreshMillis;
}

// What the remote address said: the cached copy is current, a new document, or why it was not usable.
struct CatalogConfirmed {};
struct CatalogDelivered {
  Json document;
  std::optional<std::string> etag;
};
using CatalogFetchOutcome = std::variant<CatalogConfirmed, CatalogDelivered, std::string>;

CatalogFetchOutcome fetch_claude_catalog(const ClaudeCatalogSource& source, const std::optional<CachedClaudeCatalog>& cached) {
  if (!source.url) return std::string("no catalog address is configured");
  HttpFetch request{.url = *source.url, .headers = {}, .limit = source.limit};
  if (cached && cached->etag) request.headers.emplace_back("If-None-Match", *cached->etag);
  auto answer = http_fetch(request);
  if (!answer) return answer.error().to_string();
  if (answer->status == 304) {
    // Possible only when something answers 304 to a request without a tag: nothing usable came back.
    if (!cached) return std::string("the catalog answered 304 without a cached copy");
    return CatalogConfirmed{};
  }
  if (answer->status < 200 || answer->status > 299) return "the catalog answered " + std::to_string(answer->status);
  std::optional<std::string> etag;
  if (answer->etag && support::visible_ascii_or_tab(*answer->etag)) etag = answer->etag;
  auto document = support::parse_json(answer->body);
  if (!document) return document.error().to_string();
  if (!document->is_object() || !document->contains("surfaces")) return std::string("the catalog has no surfaces");
  return CatalogDelivered{std::move(*document), std::move(etag)};
}

}  // namespace

ClaudeCatalogSource claude_catalog_source_from_env() {
  ClaudeCatalogSource source;
  const char* value = std::getenv(kClaudeCatalogUrlVariable.data());
  std::string base(value && !support::is_blank(value) ? support::trim_unicode_white_space(value) : kClaudeCatalogBase);
  while (base.ends_with('/')) base.pop_back();
  source.url = base + std::string(kClaudeCatalogPath);
  return source;
}

const std::string* text_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

std::optional<std::uint64_t> plain_unsigned(const Json* value) {
  if (!value || !value->is_number_integer()) return std::nullopt;  // a fraction or an exponent reads as a float
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto signed_value = value->get<std::int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(signed_value);
}

const Json* claude_selector_config(const Json& document) {
  if (!document.is_object()) return nullptr;
  auto surfaces = document.find("surfaces");
  if (surfaces == document.end() || !surfaces->is_object()) return nullptr;
  auto cc = surfaces->find("cc");
  if (cc == surfaces->end() || !cc->is_object()) return nullptr;
  auto config = cc->find("model_selector_config");
  if (config == cc->end() || !config->is_array() || config->empty() || !config->front().is_object()) return nullptr;
  return &config->front();
}

const Json* claude_catalog_models(const Json& document) {
  const Json* config = claude_selector_config(document);
  if (!config) return nullptr;
  auto models = config->find("models");
  if (models == config->end() || !models->is_array()) return nullptr;
  return &*models;
}

CatalogFactsMap compute_catalog_facts(const Json& document) {
  CatalogFactsMap facts;
  const Json* models = claude_catalog_models(document);
  if (!models) return facts;
  for (const Json& model : *models) {
    const std::string* id = text_member(model, "id");
    if (!id) continue;
    CatalogModelFacts entry;
    if (auto runtime = model.find("runtime"); runtime != model.end() && runtime->is_object()) {
      auto tokens = runtime->find("max_input_tokens");
      const auto max_input = plain_unsigned(tokens == runtime->end() ? nullptr : &*tokens);
      const std::string* family = text_member(*runtime, "family");
      entry.default_long_context = max_input && *max_input >= 1'000'000 && !(family && *family == "sonnet");
      if (auto levels = runtime->find("effort_levels"); levels != runtime->end() && levels->is_array())
        for (const Json& level : *levels)
          if (level.is_string() && level.get_ref<const std::string&>() == "xhigh") entry.offers_xhigh = true;
    }
    if (auto undated = strip_model_date_suffix(*id)) facts.insert_or_assign(std::move(*undated), entry);
    facts.insert_or_assign(*id, entry);
  }
  return facts;
}

std::shared_ptr<const Json> ClaudeCatalog::document() const {
  std::lock_guard lock(document_mutex_);
  return document_;
}

void ClaudeCatalog::install(Json document) {
  auto installed = std::make_shared<const Json>(std::move(document));
  std::lock_guard order(install_mutex_);
  // Handed over even when empty: that clears the facts of an earlier catalog.
  if (sink_) sink_(compute_catalog_facts(*installed));
  std::lock_guard lock(document_mutex_);
  document_ = std::move(installed);
}

void ClaudeCatalog::set_facts_sink(CatalogFactsSink sink) {
  std::lock_guard order(install_mutex_);
  sink_ = std::move(sink);
  if (auto current = document(); current && sink_) sink_(compute_catalog_facts(*current));
}

std::string write_claude_catalog_cache(const fs::path& state_dir, const Json& document,
                                       const std::optional<std::string>& etag, std::string_view url) {
  std::string fetched_at = core::now_iso();
  support::JsonWriter writer;
  writer.begin_object();
  writer.member("catalog", document);
  writer.member_or_null("etag", etag);
  writer.member("fetchedAt", fetched_at);
  writer.member("url", url);
  writer.end_object();
  // Replaced whole, so a crash mid-write never leaves a torn file that would hide the cache for a day.
  auto written = support::write_file_atomically(state_dir / kClaudeCatalogCacheFile, writer.text(),
                                                support::TempName::append(".tmp"), support::FileAccess::secret);
  if (!written)
    support::log::debug(kClaudeCatalogTarget, "could not cache the Claude model catalog", {{"e", written.error()}});
  return fetched_at;
}

ClaudeCatalogLoad load_claude_catalog(ClaudeCatalog& catalog, const fs::path& state_dir, bool force,
                                      const ClaudeCatalogSource& source) {
  auto cached = read_claude_catalog_cache(state_dir);
  ClaudeCatalogLoad result;
  if (cached && !force && is_fresh_catalog_time(cached->fetched_at)) {
    result = {std::move(cached->document), std::move(cached->fetched_at), std::nullopt, "cache"};
  } else {
    CatalogFetchOutcome outcome = fetch_claude_catalog(source, cached);
    if (std::holds_alternative<CatalogConfirmed>(outcome)) {
      std::string fetched_at = write_claude_catalog_cache(state_dir, cached->document, cached->etag, *source.url);
      result = {std::move(cached->document), std::move(fetched_at), std::nullopt, "remote"};
    } else if (auto* delivered = std::get_if<CatalogDelivered>(&outcome)) {
      std::string fetched_at = write_claude_catalog_cache(state_dir, delivered->document, delivered->etag, *source.url);
      result = {std::move(delivered->document), std::move(fetched_at), std::nullopt, "remote"};
    } else {
      std::string failure = std::move(std::get<std::string>(outcome));
      support::log::debug(kClaudeCatalogTarget, "could not fetch the Claude model catalog", {{"error", failure}});
      if (cached)
        result = {std::move(cached->document), std::move(cached->fetched_at), std::move(failure), "cache"};
      else
        result = {std::nullopt, std::nullopt, std::move(failure), "unavailable"};
    }
  }
  if (result.catalog) catalog.install(*result.catalog);
  return result;
}

void refresh_claude_catalog(ClaudeCatalog& catalog, const fs::path& state_dir, bool force,
                            const ClaudeCatalogSource& source) {
  const ClaudeCatalogLoad load = load_claude_catalog(catalog, state_dir, force, source);
  if (load.error)
    support::log::debug(kClaudeCatalogTarget, "Claude model catalog", {{"error", *load.error}, {"source", load.source}});
}

}  // namespace kavri::server::catalog
