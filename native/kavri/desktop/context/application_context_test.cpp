/*
 * Builds the context from the built-in data and checks its contents, then replaces single texts to
 * see how a failure is reported. Errors from build_application_context can be inspected in place.
 * run_context_builder ends the process on failure, so that case runs as a death test.
 */
#include "kavri/desktop/context/application_context.hpp"

#include <gtest/gtest.h>

#include "kavri/desktop/context/embedded_data.hpp"

namespace kavri::desktop {
namespace {

TEST(ApplicationContext, BuildsOnItsOwnThreadWithEveryMember) {
  ApplicationContext context = run_context_builder(embedded_ui_assets());
  EXPECT_EQ(context.package.version_text(), "0.1.103");
  EXPECT_EQ(context.config.version, "0.1.103");
  EXPECT_FALSE(context.app_icon);
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->rgba.size(), 1024u);
  EXPECT_EQ(context.authority.manifests.size(), 14u);
  EXPECT_TRUE(context.authority.manifests.at("core").permissions.empty());
  EXPECT_EQ(context.authority.tables.scopes_by_module.size(), 1u);
  // The builder makes one mutex per scope id, so an empty map means the built-in grants define no
  // scope ids.
  EXPECT_TRUE(context.authority.scope_state_by_id.empty());
  ASSERT_TRUE(context.assets);
  EXPECT_TRUE(context.assets->get("/index.html"));

  ASSERT_TRUE(context.page_api_scripts);
  ASSERT_EQ(context.page_api_scripts->size(), 4u);
  // One marker per script in the order the builder lists them, so swapped scripts fail here too.
  const char* namespaces[] = {"__KAVRI__", "api.dialog", "api.opener", "api.updater"};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NE((*context.page_api_scripts)[i].find(namespaces[i]), std::string_view::npos) << i;
  // static texts, referenced rather than copied
  EXPECT_EQ((*context.page_api_scripts)[0].data(), embedded::core_script().data());
}

// Each build draws its own random hash seed, so this also shows that the compared values don't
// depend on it.
TEST(ApplicationContext, TwoBuildsHoldEqualValues) {
  auto a = build_application_context(embedded_ui_assets());
  auto b = build_application_context(embedded_ui_assets());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->authority.manifests, b->authority.manifests);
  EXPECT_EQ(a->authority.tables.grants_by_command, b->authority.tables.grants_by_command);
  EXPECT_EQ(a->authority.tables.scopes_by_module, b->authority.tables.scopes_by_module);
  EXPECT_EQ(a->config.identifier, b->config.identifier);
  EXPECT_EQ(a->config.plugins.at("updater"), b->config.plugins.at("updater"));
  EXPECT_EQ(a->package.description, b->package.description);
  // each grant compiled its own patterns: equal values, separate objects
  const auto& close = a->authority.tables.grants_by_command.at("plugin:window|close")[0];
  const auto& minimize = a->authority.tables.grants_by_command.at("plugin:window|minimize")[0];
  EXPECT_EQ(close, minimize);
  // Compares addresses: the grants are equal, but each holds its own pattern object.
  EXPECT_NE(&close.window_patterns[0], &minimize.window_patterns[0]);
}

TEST(ApplicationContext, UnparsableBuiltInTextsFailTheBuild) {
  ContextSources sources;
  // "x" is not a number, so parsing the version fails, and the error quotes the whole text.
  sources.identity.version = "0.1.x";
  auto bad_version = build_application_context(embedded_ui_assets(), sources);
  ASSERT_FALSE(bad_version);
  EXPECT_TRUE(bad_version.error().mentions("parsing version \"0.1.x\""));
}

TEST(ApplicationContextDeathTest, BadLabelPatternExits101WithOneLine) {
  // This style starts the test binary again for the child instead of only forking, which suits
  // code that creates a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // "preview-" takes positions 0 to 7, so the bracket that is never closed is at position 8, the
  // number the message must give.
  static constexpr std::string_view grants =
      R"({"grants":[{"origin":"local","windows":["main"],"webviews":["preview-[*"],"commands":["x"]}]})";
  ContextSources sources;
  sources.grants_json = grants;
  // The anchors require this to be the only output on stderr. The brackets, star, parentheses and
  // dot of the message are escaped because the text is a regular expression; the trimmed source
  // path is checked as well.
  EXPECT_EXIT(run_context_builder(embedded_ui_assets(), sources), ::testing::ExitedWithCode(101),
              "^generated context panicked during creation: .*invalid label pattern \"preview-\\[\\*\": "
              "unterminated bracket expression at position 8 \\(kavri/desktop/context/application_context\\.cpp\\)\n$");
}

}  // namespace
}  // namespace kavri::desktop
