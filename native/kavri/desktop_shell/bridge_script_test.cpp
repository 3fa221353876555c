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

// The bridge script runs in a jsdom page under node (node_modules of the project); each check script asserts
// one side of what it does there and prints one line when all holds.
std::string run_check(const char* check_name, int& status) {
  const fs::path script = fs::temp_directory_path() / ("kavri-bridge-" + std::to_string(::getpid()) + ".js");
  {
    BridgeValues values;
    values.branding = default_branding();
    values.bootstraps = local_bootstraps("host", "127.0.0.1:1");
    std::ofstream(script) << build_bridge_script(values);
  }
  const fs::path check = fs::path(KAVRI_DESKTOP_SHELL_DIR) / check_name;
  const std::string command = "node '" + check.string() + "' '" + script.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  if (!pipe) {
    status = -1;
    return output;
  }
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  status = ::pclose(pipe);
  fs::remove(script);
  return output;
}

// Which parts of the page's title bars move the window.
TEST(BridgeScript, MarksTitleBarsButNotTheirControls) {
  int status = 0;
  const std::string output = run_check("bridge_script_check.mjs", status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "bridge script: ok\n");
}

// The window's keys act on what the page leaves alone, never on a key something in the page took.
TEST(BridgeScript, WindowKeysYieldToThePage) {
  int status = 0;
  const std::string output = run_check("bridge_keys_check.mjs", status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "bridge keys: ok\n");
}

// The view keeps no cache of resources: the module preloads the page adds to its head are dropped, nothing else.
TEST(BridgeScript, DropsTheModulePreloadsThePageAdds) {
  int status = 0;
  const std::string output = run_check("bridge_preload_check.mjs", status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "bridge preloads: ok\n");
}

// The entry page loses its module preloads and keeps everything else, byte for byte.
TEST(BridgeScript, EntryPageWithoutModulePreloads) {
  const struct {
    const char* page;
    const char* expected;
  } cases[] = {
      {"<head>\n<script type=\"module\" crossorigin src=\"/assets/index-a.js\"></script>\n"
       "<link rel=\"modulepreload\" crossorigin href=\"/assets/first-b.js\">\n"
       "<link rel=\"modulepreload\" crossorigin href=\"/assets/first-c.js\">\n"
       "<link rel=\"stylesheet\" crossorigin href=\"/assets/index-d.css\">\n</head>",
       "<head>\n<script type=\"module\" crossorigin src=\"/assets/index-a.js\"></script>\n"
       "<link rel=\"stylesheet\" crossorigin href=\"/assets/index-d.css\">\n</head>"},
      // none to drop, and a tag left open at the end, stay as they are
      {"<link rel=\"icon\" href=\"/favicon.ico\"><p>x</p>", "<link rel=\"icon\" href=\"/favicon.ico\"><p>x</p>"},
      {"<p>a</p><link rel=\"modulepreload\" href=\"/x.js\"><p>b</p><link rel=\"mo",
       "<p>a</p><p>b</p><link rel=\"mo"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(page_without_module_preloads(c.page), c.expected) << c.page;
}

// The root's classes name the desktop, and say so where backdrop filters draw nothing.
TEST(BridgeScript, RootClassesSayWhenTheViewPaintsNoBackdropFilter) {
  const struct {
    bool uncomposited;
    const char* classes;
  } cases[] = {{false, "electron electron-linux"}, {true, "electron electron-linux no-backdrop-filter"}};
  for (const auto& c : cases) EXPECT_EQ(interface_root_classes(c.uncomposited), c.classes) << c.uncomposited;
}

}  // namespace
}  // namespace kavri::desktop_shell
