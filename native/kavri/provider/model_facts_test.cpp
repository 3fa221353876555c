/*
 * Runs the model id and effort resolvers over tables of selections and compares each result with
 * the exact text expected. The fixture publishes a small set of facts to the process-wide table
 * before each of its tests and empties it afterwards, so the resolvers see known facts and nothing
 * carries over to the next test. The lazy creation of a table is checked on a separate local
 * instance, and base_model_id needs no facts at all.
 */
#include "kavri/provider/model_facts.hpp"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace kavri::provider {
namespace {

using contracts::ModelSelection;
using contracts::ProviderOptionSelection;
using Options = std::optional<std::vector<ProviderOptionSelection>>;
using Value = std::variant<std::string, bool>;

// Leaving options out gives a selection with no list, which is a different input from an empty
// list; the model id cases cover both.
ModelSelection selection(std::string model, Options options = std::nullopt) {
  return {.instance_id = contracts::ProviderInstanceId::trusted("claudeAgent"),
          .model = std::move(model),
          .options = std::move(options)};
}

// A text literal such as "1m" lands in the string alternative of the value and true or false in
// the bool one, which lets the cases probe options of the wrong type.
Options one(std::string id, Value value) { return std::vector<ProviderOptionSelection>{{std::move(id), std::move(value)}}; }

// Facts the catalog publishes for the cases below; the listed models are given facts that contradict the
// built-in lists, which must win.
ModelFactsMap published_facts() {
  // The contradictions run both ways: claude-sonnet-5 is published as a one-million default yet is
  // expected without the suffix, and claude-opus-4-7 is published with no facts yet is expected to
  // get both the suffix and xhigh.
  return {{"claude-catalog-1m", {.one_million_context = true, .one_million_default = true, .supports_xhigh = true}},
          {"claude-catalog-plain", {.one_million_context = true, .one_million_default = false}},
          {"claude-sonnet-5", {.one_million_context = true, .one_million_default = true}},
          {"claude-opus-4-7", {}}};
}

class ModelFactsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_catalog_facts(published_facts()); }
  // The table outlives the test, so it is replaced with an empty map, after which lookups find no
  // facts.
  void TearDown() override { set_catalog_facts({}); }
};

// Facts are looked up by the base id, but the result is built from the model text as given:
// "claude-catalog-1m[1m]" finds its entry and gets no second suffix, and a doubled suffix is left
// doubled.
TEST_F(ModelFactsTest, ResolvesTheClaudeModelId) {
  struct Case {
    const char* name;
    ModelSelection selection;
    std::string expected;
  };
  // Text other than "1m" turns a default window off but does not strip a suffix already in the
  // model text: with "200k", claude-opus-4-6 stays bare while "claude-opus-4-7[1m]" keeps its
  // suffix. A boolean counts as no choice and leaves the model's default in force. With two
  // entries of the same id the first decides, even when it is a boolean and the second holds a
  // usable "1m".
  const std::vector<Case> cases = {
      {"default 1m model", selection("claude-opus-4-7"), "claude-opus-4-7[1m]"},
      {"suffix already there", selection("claude-opus-4-7[1m]"), "claude-opus-4-7[1m]"},
      {"suffix twice stays", selection("claude-opus-4-7[1m][1m]"), "claude-opus-4-7[1m][1m]"},
      {"listed on-request model ignores the table", selection("claude-sonnet-5"), "claude-sonnet-5"},
      {"asked for on an on-request model", selection("claude-sonnet-4-6", one("contextWindow", "1m")),
       "claude-sonnet-4-6[1m]"},
      {"other text keeps the model", selection("claude-opus-4-7[1m]", one("contextWindow", "200k")),
       "claude-opus-4-7[1m]"},
      {"other text on a default model", selection("claude-opus-4-6", one("contextWindow", "200k")),
       "claude-opus-4-6"},
      {"upper-case 1M is other text", selection("claude-sonnet-5", one("contextWindow", "1M")), "claude-sonnet-5"},
      {"blank-padded 1m is other text", selection("claude-sonnet-5", one("contextWindow", " 1m")),
       "claude-sonnet-5"},
      {"boolean first entry decides",
       selection("claude-sonnet-5", std::vector<ProviderOptionSelection>{{"contextWindow", true},
                                                                          {"contextWindow", "1m"}}),
       "claude-sonnet-5"},
      {"boolean falls back to the model default", selection("claude-opus-5", one("contextWindow", false)),
       "claude-opus-5[1m]"},
      {"option ids are case-sensitive", selection("claude-sonnet-5", one("contextwindow", "1m")), "claude-sonnet-5"},
      {"empty options list", selection("claude-fable-5-1", std::vector<ProviderOptionSelection>{}),
       "claude-fable-5-1[1m]"},
      {"catalog default", selection("claude-catalog-1m"), "claude-catalog-1m[1m]"},
      {"catalog default by base id", selection("claude-catalog-1m[1m]"), "claude-catalog-1m[1m]"},
      {"catalog without default", selection("claude-catalog-plain"), "claude-catalog-plain"},
      {"unknown model", selection("claude-unknown"), "claude-unknown"},
      {"table keys are exact", selection("Claude-Catalog-1m"), "Claude-Catalog-1m"},
      {"empty model asked for 1m", selection("", one("contextWindow", "1m")), "[1m]"},
  };
  // The case name is printed on failure, since all rows share this one line.
  for (const Case& c : cases) EXPECT_EQ(resolve_claude_model_id(c.selection), c.expected) << c.name;
}

// The option is trimmed and lower-cased before it is matched, and a level the model does not take
// is lowered to one it does instead of being dropped: xhigh becomes max, and on claude-sonnet-4-6
// max becomes high. Words outside the known levels give none.
TEST_F(ModelFactsTest, ResolvesTheClaudeEffort) {
  struct Case {
    const char* name;
    std::string model;
    Options options;
    std::optional<std::string> expected;
  };
  // The blanks include U+3000 and U+00A0, so trimming has to go beyond ASCII. The rows with "[1m]"
  // show that the suffix is removed before the model's abilities are checked.
  const std::vector<Case> cases = {
      {"low", "claude-opus-4-7", one("effort", "low"), "low"},
      {"medium upper-case", "claude-opus-4-7", one("effort", "MEDIUM"), "medium"},
      {"high", "claude-sonnet-4-6", one("effort", "high"), "high"},
      {"xhigh mixed case with blanks", "claude-opus-4-8", one("effort", " \u3000XHigh\t"), "xhigh"},
      {"xhigh on a model without facts", "claude-unknown", one("effort", "xhigh"), "max"},
      {"ultracode like xhigh", "claude-opus-4-8", one("effort", "ultracode"), "xhigh"},
      {"ultracode without facts", "claude-unknown", one("effort", "UltraCode"), "max"},
      {"xhigh from the catalog", "claude-catalog-1m[1m]", one("effort", "xhigh"), "xhigh"},
      {"catalog cannot take xhigh from a listed model", "claude-opus-4-7", one("effort", "xhigh"), "xhigh"},
      {"xhigh on a listed sonnet", "claude-sonnet-5-5", one("effort", "xhigh"), "xhigh"},
      {"xhigh on claude-opus-4-6", "claude-opus-4-6", one("effort", "xhigh"), "max"},
      {"max downgraded on sonnet 4.6", "claude-sonnet-4-6", one("effort", "max"), "high"},
      {"max downgraded with suffix", "claude-sonnet-4-6[1m]", one("effort", "Max"), "high"},
      {"max kept on sonnet 5", "claude-sonnet-5", one("effort", "max"), "max"},
      {"ultrathink", "claude-opus-4-7", one("effort", "ultrathink"), std::nullopt},
      {"other word", "claude-opus-4-7", one("effort", "extreme"), std::nullopt},
      {"empty text", "claude-opus-4-7", one("effort", ""), std::nullopt},
      {"blank text", "claude-opus-4-7", one("effort", " \u00a0 "), std::nullopt},
      {"boolean", "claude-opus-4-7", one("effort", true), std::nullopt},
      {"no options", "claude-opus-4-7", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_claude_effort(selection(c.model, c.options)), c.expected) << c.name;
}

// Unlike the Claude effort, the word is not checked against a list of levels, so an unfamiliar one
// is passed on.
TEST_F(ModelFactsTest, PassesTheReasoningEffortOnLowerCased) {
  struct Case {
    Options options;
    std::optional<std::string> expected;
  };
  // Lower-casing touches ASCII letters alone, which is why the capital Ü survives. The id "effort"
  // is not read here, and of two "reasoningEffort" entries the first wins, giving "low".
  const std::vector<Case> cases = {
      {one("reasoningEffort", "  HIGH \n"), "high"},
      {one("reasoningEffort", "Minimal"), "minimal"},
      {one("reasoningEffort", "Ünusual"), "Ünusual"},
      {one("reasoningEffort", "   "), std::nullopt},
      {one("reasoningEffort", false), std::nullopt},
      {one("effort", "high"), std::nullopt},
      {std::vector<ProviderOptionSelection>{{"reasoningEffort", "Low"}, {"reasoningEffort", "high"}}, "low"},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const ModelSelection s = {.instance_id = contracts::ProviderInstanceId::trusted("codex"),
                              .model = "gpt-5",
                              .options = c.options};
    EXPECT_EQ(get_reasoning_effort_option(s), c.expected);
  }
}

// Checks the replacement through both the direct lookup and the resolver, since a merge of old and
// new facts would still pass the check on claude-new.
TEST_F(ModelFactsTest, ALaterPublishReplacesTheWholeTable) {
  EXPECT_EQ(lookup_catalog_facts("claude-catalog-plain"), (ModelFacts{.one_million_context = true}));
  EXPECT_EQ(resolve_claude_model_id(selection("claude-new")), "claude-new");

  // The new map does not mention the earlier models, so claude-catalog-plain has no facts any more
  // and claude-catalog-1m loses its default suffix.
  set_catalog_facts({{"claude-new", {.one_million_context = true, .one_million_default = true}}});
  EXPECT_EQ(resolve_claude_model_id(selection("claude-new")), "claude-new[1m]");
  EXPECT_EQ(lookup_catalog_facts("claude-catalog-plain"), std::nullopt);
  EXPECT_EQ(resolve_claude_model_id(selection("claude-catalog-1m")), "claude-catalog-1m");
}

// Uses its own table because the process-wide one may already have been set by the fixture's
// tests, and created() has to be seen before the first set.
TEST(CatalogFactsTable, ALookupBeforeTheFirstSetCreatesNothing) {
  CatalogFactsTable table;
  EXPECT_EQ(table.lookup("claude-opus-4-7"), std::nullopt);
  EXPECT_FALSE(table.created());
  table.set({{"claude-x", {.supports_xhigh = true}}});
  EXPECT_TRUE(table.created());
  EXPECT_EQ(table.lookup("claude-x"), (ModelFacts{.supports_xhigh = true}));
  // Keys are compared without trimming, so a trailing blank makes a different model.
  EXPECT_EQ(table.lookup("claude-x "), std::nullopt);
}

TEST(ModelFacts, BaseModelIdDropsEveryTrailingSuffix) {
  EXPECT_EQ(base_model_id("claude-opus-4-7[1m][1m]"), "claude-opus-4-7");
  // A suffix in the middle of the text is part of the id and stays.
  EXPECT_EQ(base_model_id("claude-[1m]-x"), "claude-[1m]-x");
  EXPECT_EQ(base_model_id("[1m]"), "");
}

}  // namespace
}  // namespace kavri::provider
