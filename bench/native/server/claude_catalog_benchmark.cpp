// The Claude model catalog's hot paths: a cold load of a 2 MB published document from its cache file (read,
// parse, per-model facts, install), the same without the file, and the Claude provider entry that every
// configuration build makes with 200 catalog models installed.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kavri/core/time/time.hpp"
#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/catalog/claude_catalog.hpp"
#include "kavri/support/json.hpp"

namespace {

namespace fs = std::filesystem;
using kavri::support::Json;
using namespace kavri::server::catalog;

// A catalog of `count` models, each with a runtime and a description of `description_bytes` bytes.
Json make_catalog(std::size_t count, std::size_t description_bytes) {
  Json models = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    // Odd entries get a date suffix and even ones do not: claude-bench-1-20260101, but
    // claude-bench-2. Both id forms are therefore present in equal shares.
    const std::string id = "claude-bench-" + std::to_string(i) + (i % 2 ? "-20260101" : "");
    // Family and input limit change with different periods, 3 and 4, so they mix freely: entry 0
    // is sonnet with 200000, entry 3 sonnet with 1000000, entry 4 opus with 200000.
    Json runtime = Json{{"family", i % 3 ? "opus" : "sonnet"},
                        {"max_input_tokens", i % 4 ? 1000000 : 200000},
                        {"max_output_tokens", 64000},
                        {"effort_levels", Json::array({"low", "medium", "high", "xhigh", "max"})},
                        {"default_effort", "high"}};
    // The description sets the document's size: 400 models of 4,900 bytes come to 1,960,000 bytes
    // before the other fields.
    models.push_back(Json{{"id", id},
                          {"name", "Bench " + std::to_string(i)},
                          {"short_name", "B" + std::to_string(i)},
                          {"description", std::string(description_bytes, 'd')},
                          {"section", i % 5 ? "main" : "overflow"},
                          {"min_claude_code_version", "2.0.0"},
                          {"quick_select", i < 4},
                          {"runtime", std::move(runtime)}});
  }
  // The models end up under surfaces, cc, model_selector_config, in the first element of that
  // array.
  Json config = Json{{"models", std::move(models)}};
  return Json{{"version", 3}, {"surfaces", Json{{"cc", Json{{"model_selector_config", Json::array({config})}}}}}};
}

// A temporary folder with one ready cache file in it, removed again by the destructor. The
// document is wrapped in a record with its fetch time and address, the form the cold load is given
// to read.
struct CacheDir {
  fs::path root;
  explicit CacheDir(const Json& document) {
    std::string pattern = (fs::temp_directory_path() / "kavri-catalog-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    // The fetch time is the current time and not a fixed date, so the record is no older than the
    // benchmark's own run.
    Json record = Json{{"catalog", document}, {"etag", nullptr}, {"fetchedAt", kavri::core::now_iso()}, {"url", "u"}};
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its size is taken or it is loaded.
    std::ofstream(root / std::string(kClaudeCatalogCacheFile)) << kavri::support::to_json_text(record);
  }
  ~CacheDir() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// Built on the first call and then shared by both benchmarks that use it, which keeps the building
// out of their loops; the reference stays valid until the program exits.
const Json& two_megabyte_catalog() {
  static const Json document = make_catalog(400, 4900);
  return document;
}

void BM_ClaudeCatalogColdLoadFromCache(benchmark::State& state) {
  CacheDir dir(two_megabyte_catalog());
  const auto bytes = fs::file_size(dir.root / std::string(kClaudeCatalogCacheFile));
  const ClaudeCatalogSource no_address{std::nullopt, std::chrono::seconds(20)};
  for (auto _ : state) {
    // A new catalog for each pass keeps the load cold; a reused one would still hold what the
    // previous pass installed.
    ClaudeCatalog catalog;
    std::size_t facts = 0;
    // The sink is set before the load so that it can receive the facts map. `facts` stays 0 if
    // none arrives, and the check below then marks the run as failed.
    catalog.set_facts_sink([&facts](CatalogFactsMap map) { facts = map.size(); });
    auto load = load_claude_catalog(catalog, dir.root, false, no_address);
    if (load.source != "cache" || facts == 0) state.SkipWithError("the cache was not used");
    benchmark::DoNotOptimize(load);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ClaudeCatalogColdLoadFromCache)->Unit(benchmark::kMillisecond);

void BM_ClaudeCatalogParseAndFacts(benchmark::State& state) {
  // The text is the bare document without the cache record around it, so text_bytes is a little
  // below the file_bytes of the cold load.
  const std::string text = kavri::support::to_json_text(two_megabyte_catalog());
  for (auto _ : state) {
    auto document = kavri::support::parse_json(text);
    benchmark::DoNotOptimize(compute_catalog_facts(*document));
  }
  state.counters["text_bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ClaudeCatalogParseAndFacts)->Unit(benchmark::kMillisecond);

void BM_ClaudeProviderEntryWith200CatalogModels(benchmark::State& state) {
  CatalogServices services;
  // Installing the models and collecting the catalogs happen once, in this order, before the loop;
  // the timed part is the building of the entry.
  services.claude.install(make_catalog(200, 80));
  const auto catalogs = provider_catalogs(services);
  const kavri::server::config::ProviderProbe probe{true, "2.1.0", false};
  std::size_t models = 0;
  for (auto _ : state) {
    Json entry = kavri::server::config::build_claude_provider_instance(probe, catalogs);
    // Counted from the built entry, so the counter shows what the build produced rather than
    // repeating the 200 put in.
    models = entry["models"].size();
    benchmark::DoNotOptimize(entry);
  }
  state.counters["models"] = static_cast<double>(models);
}
BENCHMARK(BM_ClaudeProviderEntryWith200CatalogModels)->Unit(benchmark::kMicrosecond);

}  // namespace
