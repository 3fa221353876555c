#include "kavri/desktop_shell/bridge_script.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace kavri::desktop_shell {
namespace {

namespace fs = std::filesystem;

// The bridge script runs in a jsdom page under node (node_modules of the project); the check script asserts
// which parts of the page's title bars move the window.
TEST(BridgeScript, MarksTitleBarsButNotTheirControls) {
  const fs::path script = fs::temp_directory_path() / ("kavri-bridge-" + std::to_string(::getpid()) + ".js");
  {
    BridgeValues values;
    values.branding = default_branding();
    values.bootstraps = local_bootstraps("host", "127.0.0.1:1");
    std::ofstream(script) << build_bridge_script(values);
  }
  const fs::path check = fs::path(KAVRI_DESKTOP_SHELL_DIR) / "bridge_script_check.mjs";
  const std::string command = "node '" + check.string() + "' '" + script.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  fs::remove(script);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "bridge script: ok\n");
}

}  // namespace
}  // namespace kavri::desktop_shell
