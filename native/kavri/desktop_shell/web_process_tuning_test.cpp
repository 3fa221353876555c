#include "kavri/desktop_shell/web_process_tuning.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kavri::desktop_shell {
namespace {

namespace fs = std::filesystem;

// A folder standing in for /dev/dri.
struct DriFolder {
  fs::path path = fs::temp_directory_path() / ("kavri-dri-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
  DriFolder() { fs::create_directories(path); }
  ~DriFolder() { fs::remove_all(path); }
  void add(const char* name) const { std::ofstream(path / name).put('\n'); }
  static inline int next = 0;
};

struct DriCase {
  const char* name;
  std::vector<const char*> entries;
  bool render_node;
};

TEST(WebProcessTuning, OnlyARenderNodeCountsAsAGraphicsDevice) {
  for (const DriCase& c : {DriCase{"render node", {"card0", "renderD128"}, true}, DriCase{"display card only", {"card0"}, false},
                        DriCase{"empty folder", {}, false}}) {
    DriFolder dir;
    for (const char* entry : c.entries) dir.add(entry);
    EXPECT_EQ(has_render_node(dir.path), c.render_node) << c.name;
  }
  EXPECT_FALSE(has_render_node("/nonexistent/dri"));
}

TEST(WebProcessTuning, WithoutARenderNodePagesArePaintedOnTheProcessorUnlessTheVariableSaysOtherwise) {
  DriFolder none;
  DriFolder gpu;
  gpu.add("renderD128");
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  EXPECT_FALSE(software_rendering(gpu.path));
  EXPECT_EQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), nullptr);
  EXPECT_TRUE(software_rendering(none.path));
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
  // A value the user set is kept.
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0", 1);
  EXPECT_TRUE(software_rendering(none.path));
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0");
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

TEST(WebProcessTuning, WithoutARenderNodeTheShellFindsNoGlDriverUntilTheWebProcessesStart) {
  constexpr char kDrivers[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
  constexpr char kGdkGl[] = "GDK_GL";
  DriFolder none;
  DriFolder gpu;
  gpu.add("renderD128");
  ::unsetenv(kDrivers);
  ::unsetenv(kGdkGl);
  EXPECT_FALSE(software_rendering(gpu.path));
  EXPECT_FALSE(painting_on_processor());
  EXPECT_EQ(std::getenv(kDrivers), nullptr);
  EXPECT_EQ(std::getenv(kGdkGl), nullptr);

  EXPECT_TRUE(software_rendering(none.path));
  EXPECT_TRUE(painting_on_processor());
  EXPECT_STREQ(std::getenv(kDrivers), "/dev/null");
  EXPECT_STREQ(std::getenv(kGdkGl), "disable");
  let_web_processes_load_gl();
  EXPECT_EQ(std::getenv(kDrivers), nullptr);
  EXPECT_EQ(std::getenv(kGdkGl), nullptr);

  // A value the user set is theirs: the shell goes by it and leaves it in place for what it starts.
  ::setenv(kDrivers, "/usr/share/glvnd/egl_vendor.d/50_mesa.json", 1);
  EXPECT_TRUE(software_rendering(none.path));
  EXPECT_STREQ(std::getenv(kGdkGl), "disable");
  let_web_processes_load_gl();
  EXPECT_STREQ(std::getenv(kDrivers), "/usr/share/glvnd/egl_vendor.d/50_mesa.json");
  EXPECT_EQ(std::getenv(kGdkGl), nullptr);
  ::unsetenv(kDrivers);
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

TEST(WebProcessTuning, TheScriptEngineCompilesOnlyWhatKeepsRunningOnOneThreadUnlessTheDeveloperSaysOtherwise) {
  const auto& [warm_up, soon, threads] = kScriptEngineOptions;
  ::unsetenv(warm_up.first);
  ::unsetenv(threads.first);
  ::setenv(soon.first, "7", 1);
  tune_script_engine();
  EXPECT_STREQ(std::getenv(warm_up.first), warm_up.second);
  EXPECT_STREQ(std::getenv(threads.first), threads.second);
  EXPECT_STREQ(std::getenv(soon.first), "7");
  for (const auto& [name, value] : kScriptEngineOptions) ::unsetenv(name);
}

}  // namespace
}  // namespace kavri::desktop_shell
