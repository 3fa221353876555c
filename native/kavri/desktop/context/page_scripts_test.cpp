#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace kavri::desktop {
namespace {

// What a check script run by node prints, and whether it ended well.
std::pair<int, std::string> run_check(const std::string& script) {
  const std::string command = "node '" + script + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, "could not start node"};
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  return {::pclose(pipe), output};
}

// The page scripts run in a jsdom page under node (node_modules of the project); the check script asserts
// what they post to the shell and how they settle.
TEST(PageScripts, BehaveInAPage) {
  const auto [status, output] = run_check(std::string(KAVRI_DESKTOP_SCRIPTS_DIR) + "/page_scripts_check.mjs");
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "page scripts: ok\n");
}

// A preview page's matchMedia and style sheets answer for the scheme forced on its tab.
TEST(PageScripts, APreviewPageSeesTheForcedColourScheme) {
  const auto [status, output] = run_check(std::string(KAVRI_DESKTOP_PREVIEW_DIR) + "/color_scheme_check.mjs");
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "color scheme: ok\n");
}

}  // namespace
}  // namespace kavri::desktop
