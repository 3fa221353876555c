/*
 * Checks that facts in an installed model catalog change what the Claude launch rules resolve, and
 * that a real Codex process can fill the Codex catalog. The Claude tests install a small document
 * through the fixture's services and then compare the resolved model id and effort. Hooks and
 * documents may arrive in either order, and both orders are covered. The Codex test runs a live
 * refresh and compares the models held in memory with those in the cache file.
 */
#include "kavri/provider/catalog_hooks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "kavri/codex/testing/responses_stand_in.hpp"
#include "kavri/provider/model_facts.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider {
namespace {

using support::Json;

// Without an effort the options stay absent rather than becoming an empty list; with "xhigh" they
// hold the single pair effort and xhigh.
contracts::ModelSelection claude_selection(std::string model, std::optional<std::string> effort = std::nullopt) {
  contracts::ModelSelection selection{.instance_id = contracts::ProviderInstanceId::trusted("claudeAgent"),
                                      .model = std::move(model),
                                      .options = std::nullopt};
  if (effort) selection.options = std::vector<contracts::ProviderOptionSelection>{{"effort", *effort}};
  return selection;
}

// Adds the nesting of a catalog document, so that a test spells out only its array of models. The
// parse result is dereferenced without a test, so the text must be valid JSON.
Json catalog_of(std::string_view models_json) {
  return *support::parse_json(R"({"surfaces":{"cc":{"model_selector_config":[{"models":)" + std::string(models_json) +
                              "}]}}}");
}

class CatalogHooksTest : public ::testing::Test {
 protected:
  // The resolve functions take no services argument, so the facts they read live outside the
  // fixture. Emptying them here keeps one test's models from reaching the next.
  void TearDown() override { set_catalog_facts({}); }
  server::catalog::CatalogServices services_;
};

TEST_F(CatalogHooksTest, TheClaudeCatalogsFactsReachTheLaunchRules) {
  install_catalog_hooks(services_);
  services_.claude.install(catalog_of(R"([
    {"id":"claude-wide-1-20260301","runtime":{"max_input_tokens":1000000,"family":"opus","effort_levels":["xhigh"]}},
    {"id":"claude-narrow-1","runtime":{"max_input_tokens":1000000,"family":"sonnet"}}])"));
  EXPECT_EQ(resolve_claude_model_id(claude_selection("claude-wide-1")), "claude-wide-1[1m]");
  // The single dated entry answers for both spellings: the id without its date above and the full
  // id here, each kept as the caller wrote it.
  EXPECT_EQ(resolve_claude_model_id(claude_selection("claude-wide-1-20260301")), "claude-wide-1-20260301[1m]");
  // The same 1000000 input tokens give no [1m] suffix here: this entry is of the sonnet family and
  // the other of opus.
  EXPECT_EQ(resolve_claude_model_id(claude_selection("claude-narrow-1")), "claude-narrow-1");
  EXPECT_EQ(resolve_claude_effort(claude_selection("claude-wide-1", "xhigh")), "xhigh");
  // This entry lists no effort levels, so xhigh falls to max instead of being dropped.
  EXPECT_EQ(resolve_claude_effort(claude_selection("claude-narrow-1", "xhigh")), "max");

  // A catalog without those models takes their facts away again.
  services_.claude.install(catalog_of("[]"));
  EXPECT_EQ(resolve_claude_model_id(claude_selection("claude-wide-1")), "claude-wide-1");
  EXPECT_EQ(resolve_claude_effort(claude_selection("claude-wide-1", "xhigh")), "max");
}

TEST_F(CatalogHooksTest, HooksInstalledAfterALoadApplyItsDocumentAtOnce) {
  services_.claude.install(catalog_of(R"([{"id":"claude-early","runtime":{"effort_levels":["xhigh"]}}])"));
  // No hook is in place yet, so the loaded document has not reached the rules and xhigh still
  // becomes max.
  EXPECT_EQ(resolve_claude_effort(claude_selection("claude-early", "xhigh")), "max");
  install_catalog_hooks(services_);
  EXPECT_EQ(resolve_claude_effort(claude_selection("claude-early", "xhigh")), "xhigh");
}

// The real `codex app-server` of the pinned npm package, offline: its model provider is the loopback Responses
// stand-in, which records whatever the listing makes it ask.
TEST_F(CatalogHooksTest, TheRealCodexListsItsModelsLive) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(KAVRI_FIXTURES_DIR).parent_path() / "node_modules" / ".bin";
  ASSERT_TRUE(fs::exists(bin / "codex")) << bin / "codex" << " is missing: run `npm ci` at the repository root";
  server::testing::TempDir home, state;
  codex::testing::ResponsesStandIn model;
  // The temporary stream closes at the end of the statement, so the file is complete before Codex
  // starts.
  std::ofstream(home.path() / "config.toml") << "model_provider = \"local\"\n[model_providers.local]\nname = \"local\"\n"
                                             << "base_url = \"" << model.base_url() << "\"\nwire_api = \"responses\"\n"
                                             << "env_key = \"OPENAI_API_KEY\"\n";
  // The bin directory goes first so that its codex is the one found. PATH may be unset, and a null
  // pointer must not be made into a string.
  const char* inherited = std::getenv("PATH");
  server::workspace::testing::ScopedEnv path("PATH", bin.string() + ":" + (inherited ? inherited : "/usr/bin:/bin"));
  server::workspace::testing::ScopedEnv codex_home("CODEX_HOME", home.path().string());
  server::workspace::testing::ScopedEnv key("OPENAI_API_KEY", "test-key");

  install_catalog_hooks(services_);
  server::methods::testing::run_call(server::catalog::refresh_codex_catalog_live(services_, state.path()));

  const auto models = services_.codex.models();
  // These two stop the test at once, because the code below dereferences the list.
  ASSERT_TRUE(models);
  ASSERT_FALSE(models->empty());
  for (const auto& m : *models) {
    EXPECT_FALSE(m.slug.empty());
    EXPECT_FALSE(m.name.empty());
  }
  const auto cached = server::catalog::read_codex_catalog_cache(
      *support::read_file(state.path() / server::catalog::kCodexCatalogCacheFile));
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, *models);
  // A listing starts no turn; what else it asked the model provider for is shown for the record.
  for (const auto& request : model.requests()) {
    EXPECT_NE(request, "POST /v1/responses");
    std::cout << "the listing asked the stand-in: " << request << "\n";
  }
  std::cout << "the real app-server listed " << models->size() << " models\n";
}

}  // namespace
}  // namespace kavri::provider
