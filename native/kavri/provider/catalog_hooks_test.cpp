#include "kavri/provider/catalog_hooks.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/model_facts.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider {
namespace {

using support::Json;

contracts::ModelSelection claude_selection(std::string model, std::optional<std::string> effort = std::nullopt) {
  contracts::ModelSelection selection{.instance_id = contracts::ProviderInstanceId::trusted("claudeAgent"),
                                      .model = std::move(model),
                                      .options = std::nullopt};
  if (effort) selection.options = std::vector<contracts::ProviderOptionSelection>{{"effort", *effort}};
  return selection;
}

Json catalog_of(std::string_view models_json) {
  return *support::parse_json(R"({"surfaces":{"cc":{"model_selector_config":[{"models":)" + std::string(models_json) +
                              "}]}}}");
}

class CatalogHooksTest : public ::testing::Test {
 protected:
  void TearDown() override { set_catalog_facts({}); }
  server::catalog::CatalogServices services_;
};

TEST_F(CatalogHooksTest, TheClaudeCatalogsFactsReachTheLaunchRules) {
  install_catalog_hooks(services_);
  services_.claude.install(catalog_of(R"([
    {"id":"claude-wide-1-20260301","runtime":{"max_input_tokens":1000000,"family":"opus","effort_levels":["xhigh"]}},
    {"id":"claude-narrow-1","runtime":{"max_input_tokens":1000000,"family":"sonnet"}}])"));
  EXPECT_EQ(resolve_claude_model_id(claude_selection("claude-wide-1")), "claude-wide-1[1m]");
  EXPECT_EQ(resolve_claude_model_id(claude_selection("claude-wide-1-20260301")), "claude-wide-1-20260301[1m]");
  EXPECT_EQ(resolve_claude_model_id(claude_selection("claude-narrow-1")), "claude-narrow-1");
  EXPECT_EQ(resolve_claude_effort(claude_selection("claude-wide-1", "xhigh")), "xhigh");
  EXPECT_EQ(resolve_claude_effort(claude_selection("claude-narrow-1", "xhigh")), "max");

  // A catalog without those models takes their facts away again.
  services_.claude.install(catalog_of("[]"));
  EXPECT_EQ(resolve_claude_model_id(claude_selection("claude-wide-1")), "claude-wide-1");
  EXPECT_EQ(resolve_claude_effort(claude_selection("claude-wide-1", "xhigh")), "max");
}

TEST_F(CatalogHooksTest, HooksInstalledAfterALoadApplyItsDocumentAtOnce) {
  services_.claude.install(catalog_of(R"([{"id":"claude-early","runtime":{"effort_levels":["xhigh"]}}])"));
  EXPECT_EQ(resolve_claude_effort(claude_selection("claude-early", "xhigh")), "max");
  install_catalog_hooks(services_);
  EXPECT_EQ(resolve_claude_effort(claude_selection("claude-early", "xhigh")), "xhigh");
}

}  // namespace
}  // namespace kavri::provider
