#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kavri::desktop {
namespace {

// The page scripts run in a jsdom page under node (node_modules of the project); the check script asserts
// what they post to the shell and how they settle.
TEST(PageScripts, BehaveInAPage) {
  std::string command = "node '" + std::string(KAVRI_DESKTOP_SCRIPTS_DIR) + "/page_scripts_check.mjs' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "page scripts: ok\n");
}

}  // namespace
}  // namespace kavri::desktop
