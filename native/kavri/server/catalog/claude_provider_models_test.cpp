/*
 * Checks the entries built from an installed catalog, the legacy verdict, and how both end up in
 * the complete Claude provider instance. Most tests install a small list of models given as JSON
 * text and compare the entries that come out. Two tests go further and build the provider itself
 * through CatalogServices, once without a catalog and once with one.
 */
#include "kavri/server/catalog/claude_provider_models.hpp"

#include <gtest/gtest.h>

#include <map>

#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/catalog/catalog_test_support.hpp"

namespace kavri::server::catalog {
namespace {

using support::Json;
using testing::claude_catalog_with;

// Dereferences the parse result unchecked, so the literals in the tests must be valid JSON.
Json provider_models_json(std::string_view text) { return *support::parse_json(text); }

class ClaudeProviderModelsTest : public ::testing::Test {
 protected:
  // Wraps the bare model list into a full catalog document. Each call replaces the list before it,
  // which lets one test run through many cases.
  void install(std::string_view models_json) { catalog_.install(claude_catalog_with(provider_models_json(models_json))); }
  // By default nothing is excluded and the CLI version is unknown, so neither filter removes a
  // model.
  Json models(const std::vector<std::string>& excluded = {}, std::optional<std::string> version = std::nullopt) {
    return build_claude_catalog_models(catalog_, excluded, version);
  }
  // The one entry that a catalog of one model gives.
  Json entry_of(std::string_view model_json) {
    install("[" + std::string(model_json) + "]");
    const Json all = models();
    EXPECT_EQ(all.size(), 1u) << model_json;
    // A failed EXPECT does not leave the helper, so the empty list is tested again before its
    // first element is read.
    return all.empty() ? Json() : all[0];
  }

  ClaudeCatalog catalog_;
};

// An empty set of services must leave no trace in the provider, compared with a build that is
// given no catalogs at all.
TEST_F(ClaudeProviderModelsTest, WithoutACatalogTheProviderIsExactlyTheBuiltInDocument) {
  EXPECT_EQ(models(), Json::array());
  EXPECT_FALSE(is_catalog_overflow_model(catalog_, "claude-opus-4-5"));
  CatalogServices services;
  const auto catalogs = provider_catalogs(services);
  const config::ProviderProbe probe{true, "2.1.0", true};
  Json with = config::build_claude_provider_instance(probe, catalogs);
  Json without = config::build_claude_provider_instance(probe);
  for (Json* entry : {&with, &without}) {
    entry->erase("checkedAt");
    entry->erase("versionAdvisory");  // the update checks' part, not the catalog's
  }
  EXPECT_EQ(with, without);
  EXPECT_EQ(with["models"], config::builtin_claude_models());
}

// Compares the whole entry, so an extra key would fail as well. With two effort levels the middle
// index is 2 / 2 = 1, which makes "xhigh" the current value, and the opus family makes it "1m".
TEST_F(ClaudeProviderModelsTest, AnEntryCarriesTheUndatedSlugTheNameAndItsDescriptors) {
  const Json entry = entry_of(R"({"id":"claude-new-2-20260301","name":"New 2","section":"main",
      "runtime":{"family":"opus","max_input_tokens":1000000,"effort_levels":["low","xhigh"]}})");
  EXPECT_EQ(entry, provider_models_json(R"({
    "slug":"claude-new-2","name":"Claude New 2","isCustom":false,"fromCatalog":true,
    "capabilities":{"optionDescriptors":[
      {"id":"effort","label":"Reasoning","type":"select","currentValue":"xhigh",
       "options":[{"id":"low","label":"Low"},{"id":"xhigh","label":"Extra High","isDefault":true},
                  {"id":"ultrathink","label":"Ultrathink"}],
       "promptInjectedValues":["ultrathink"]},
      {"id":"contextWindow","label":"Context Window","type":"select","currentValue":"1m",
       "options":[{"id":"200k","label":"200k","isDefault":false},{"id":"1m","label":"1M","isDefault":true}]}]}})"));
}

// In the third case the wanted default "max" is not a listed level and the middle one wins. In the
// last the number is dropped first, so "high" is the only level left.
TEST_F(ClaudeProviderModelsTest, TheDefaultEffortIsTheCatalogsOrTheMiddleLevel) {
  struct Case {
    const char* runtime;
    const char* current;
  };
  const Case cases[] = {
      {R"({"effort_levels":["low","medium","high"]})", "medium"},
      {R"({"effort_levels":["low","medium","high","max"]})", "high"},
      {R"({"effort_levels":["low","medium","high"],"default_effort":"max"})", "medium"},
      {R"({"effort_levels":["low","medium","high"],"default_effort":"low"})", "low"},
      {R"({"effort_levels":[1,"high"]})", "high"},
  };
  for (const auto& c : cases) {
    const Json entry = entry_of(std::string(R"({"id":"m","runtime":)") + c.runtime + "}");
    // The runtimes have no token count, so the effort descriptor is the only one and sits at index
    // 0.
    const Json& effort = entry["capabilities"]["optionDescriptors"][0];
    EXPECT_EQ(effort["currentValue"], c.current) << c.runtime;
    // The key must be absent on the other options, ultrathink included, not merely false.
    for (const Json& option : effort["options"])
      EXPECT_EQ(option.contains("isDefault"), option["id"] == c.current) << c.runtime << " " << option;
  }
}

// A million is the smallest count that gives the descriptor, and 1000000.0 does not qualify, being
// written with a fraction.
TEST_F(ClaudeProviderModelsTest, TheContextWindowFollowsTokensAndFamily) {
  struct Case {
    const char* runtime;
    const char* current;  // nullptr: no context-window descriptor
  };
  const Case cases[] = {
      {R"({"max_input_tokens":1000000,"family":"sonnet"})", "200k"},
      {R"({"max_input_tokens":1000000,"family":"haiku"})", "1m"},
      {R"({"max_input_tokens":1000000})", "1m"},
      {R"({"max_input_tokens":999999})", nullptr},
      {R"({"max_input_tokens":1000000.0})", nullptr},
  };
  for (const auto& c : cases) {
    // Held by value, because entry_of returns a temporary and a reference into it would dangle
    // after this line.
    const Json descriptors = entry_of(std::string(R"({"id":"m","runtime":)") + c.runtime + "}")["capabilities"]["optionDescriptors"];
    if (!c.current) {
      EXPECT_EQ(descriptors, Json::array()) << c.runtime;
      continue;
    }
    ASSERT_EQ(descriptors.size(), 1u) << c.runtime;
    EXPECT_EQ(descriptors[0]["currentValue"], c.current);
    // The order is fixed too: 200k first, 1m second, whichever of them is the default.
    EXPECT_EQ(descriptors[0]["options"][0]["isDefault"], std::string_view(c.current) == "200k");
    EXPECT_EQ(descriptors[0]["options"][1]["isDefault"], std::string_view(c.current) == "1m");
  }
  // Without a runtime the capabilities are still there, with an empty list.
  EXPECT_EQ(entry_of(R"({"id":"m"})")["capabilities"], provider_models_json(R"({"optionDescriptors":[]})"));
}

// The prefix is added unless the name already starts with the full word, so "Claud" gets it too.
// An empty name is still a name and gives the prefix alone, while a number is no name and gives
// the id. The section is compared with case.
TEST_F(ClaudeProviderModelsTest, NamesAndLegacySections) {
  struct Case {
    const char* model;
    const char* name;
    bool legacy;
  };
  const Case cases[] = {
      {R"({"id":"m","name":"Opus 5"})", "Claude Opus 5", false},
      {R"({"id":"m","name":"Claude Opus 5"})", "Claude Opus 5", false},
      {R"({"id":"m","name":"Claud"})", "Claude Claud", false},
      {R"({"id":"m","name":""})", "Claude ", false},
      {R"({"id":"m","name":5})", "m", false},
      {R"({"id":"m","section":"overflow"})", "m", true},
      {R"({"id":"m","section":"Overflow"})", "m", false},
      {R"({"id":"m","section":"main"})", "m", false},
  };
  for (const auto& c : cases) {
    const Json entry = entry_of(c.model);
    EXPECT_EQ(entry["name"], c.name) << c.model;
    // For models that are not legacy the key must be missing, not false.
    EXPECT_EQ(entry.contains("isLegacy"), c.legacy) << c.model;
    if (c.legacy) {
      EXPECT_EQ(entry["isLegacy"], true);
    }
  }
}

// The plain slug removes the dated catalog id, but the dated slug leaves the plain "claude-opus-9"
// in place. The number and the object without an id are skipped, so two entries remain in catalog
// order.
TEST_F(ClaudeProviderModelsTest, ExclusionMatchesDatedCatalogIdsOnly) {
  install(R"([{"id":"claude-opus-4-5-20251101"},{"id":"claude-opus-9"},{"id":"x"},5,{"name":"no id"}])");
  const Json listed = models({"claude-opus-4-5", "claude-opus-9-20260101"});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["slug"], "claude-opus-9");
  EXPECT_EQ(listed[1]["slug"], "x");
}

// The model without a minimum is listed in each case, so the count is 1 or 2. The CLI's own suffix
// does not disturb the comparison, and an unknown version lists both.
TEST_F(ClaudeProviderModelsTest, TheInstalledCliVersionGatesModels) {
  install(R"([{"id":"needs-2-1","min_claude_code_version":"2.1.0"},{"id":"any"}])");
  struct Case {
    std::optional<std::string> version;
    std::size_t count;
  };
  const Case cases[] = {{"2.0.9", 1}, {"2.1.0", 2}, {"2.1.3 (Claude Code)", 2}, {std::nullopt, 2}};
  for (const auto& c : cases) EXPECT_EQ(models({}, c.version).size(), c.count) << c.version.value_or("none");
}

// The dated opus entry comes first and says overflow, which beats the later entry with the exact
// id. A section that is a number still gives false, since the model is listed; only an unlisted
// one gives none.
TEST_F(ClaudeProviderModelsTest, TheFirstListedEntryDecidesTheLegacyVerdict) {
  install(R"([{"id":"claude-opus-4-5-20251101","section":"overflow"},{"id":"claude-opus-4-5","section":"main"},
              {"id":"claude-sonnet-4-6","section":7},{"id":"claude-haiku-4-5","section":"main"}])");
  EXPECT_EQ(is_catalog_overflow_model(catalog_, "claude-opus-4-5"), true);
  EXPECT_EQ(is_catalog_overflow_model(catalog_, "claude-sonnet-4-6"), false);
  EXPECT_EQ(is_catalog_overflow_model(catalog_, "claude-fable-5"), std::nullopt);

  // The Claude provider: verdicts replace the built-in legacy marks, catalog models follow the built-in ones.
  CatalogServices services;
  // The services hold a catalog of their own, so the fixture's document has to be installed there
  // before the provider is built.
  services.claude.install(*catalog_.document());
  const Json provider = config::build_claude_provider_instance({true, "2.1.0", true}, provider_catalogs(services));
  const Json& list = provider["models"];
  ASSERT_EQ(list.size(), 12u);  // every catalog id is a built-in one
  std::map<std::string, bool> legacy;
  // The mark is absent on models that are not legacy, hence the default of false. The lookups
  // below use at, which throws when a slug is missing instead of passing silently.
  for (const Json& m : list) legacy[m["slug"].get<std::string>()] = m.value("isLegacy", false);
  EXPECT_TRUE(legacy.at("claude-opus-4-5"));
  EXPECT_FALSE(legacy.at("claude-sonnet-4-6"));
  EXPECT_FALSE(legacy.at("claude-haiku-4-5"));
  EXPECT_TRUE(legacy.at("claude-fable-5"));  // no verdict: the built-in mark stays
}

}  // namespace
}  // namespace kavri::server::catalog
