/*
 * Checks what the shell makes of a device folder and a program folder, and which environment
 * variables it leaves for the processes it starts. The functions under test act on the environment
 * of the test process itself, so a variable left behind would reach later tests; the tests clear
 * what they set. Temporary folders play both the device folder and the program folder. The order
 * of calls matters: software_rendering decides first, then interface_processes_open_display_only
 * and let_web_processes_load_gl each change what the next processes inherit.
 */
#include "kavri/desktop_shell/web_process_tuning.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace kavri::desktop_shell {
namespace {

namespace fs = std::filesystem;

// A folder standing in for /dev/dri.
struct DriFolder {
  // The process id keeps test runs side by side apart, and the counter keeps folders within one
  // run apart: the first two in process 4242 end in 4242-0 and 4242-1.
  fs::path path = fs::temp_directory_path() / ("kavri-dri-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
  DriFolder() { fs::create_directories(path); }
  // Removal is recursive because some tests build subfolders inside.
  ~DriFolder() { fs::remove_all(path); }
  // The temporary stream closes at the end of the statement, so the file is on disk when add
  // returns.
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
    // A new folder for each case, so that entries of the case before cannot count.
    DriFolder dir;
    for (const char* entry : c.entries) dir.add(entry);
    EXPECT_EQ(has_render_node(dir.path), c.render_node) << c.name;
  }
  // A folder that does not exist gives false, just as an empty one does.
  EXPECT_FALSE(has_render_node("/nonexistent/dri"));
}

TEST(WebProcessTuning, WithoutARenderNodePagesArePaintedOnTheProcessorUnlessTheVariableSaysOtherwise) {
  DriFolder none;
  DriFolder gpu;
  gpu.add("renderD128");
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  // The graphics device case comes first, while the variable is still unset, to show that this
  // path leaves it alone.
  EXPECT_FALSE(software_rendering(gpu.path));
  EXPECT_EQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), nullptr);
  EXPECT_TRUE(software_rendering(none.path));
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
  // A value the user set is kept.
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0", 1);
  // The result still reports the missing render node; the user's "0" only keeps the variable from
  // being overwritten with "1".
  EXPECT_TRUE(software_rendering(none.path));
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0");
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

TEST(WebProcessTuning, WithoutARenderNodeTheShellFindsNoGlDriverAndTheInterfaceOpensItsDisplayOnly) {
  constexpr char kDrivers[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
  constexpr char kGdkGl[] = "GDK_GL";
  DriFolder none;
  DriFolder gpu;
  gpu.add("renderD128");
  DriFolder bare_program;  // a program folder without the display-only driver
  DriFolder program;
  program.add(kDisplayOnlyEgl);
  // Held in a local because Case stores only the pointer from c_str(), which must stay valid
  // through the loop.
  const std::string display_only = (program.path / kDisplayOnlyEgl).string();
  ::unsetenv(kDrivers);
  ::unsetenv(kGdkGl);
  EXPECT_FALSE(software_rendering(gpu.path, program.path));
  EXPECT_FALSE(painting_on_processor());
  EXPECT_EQ(std::getenv(kDrivers), nullptr);
  EXPECT_EQ(std::getenv(kGdkGl), nullptr);
  // With a graphics device present this step must change nothing.
  interface_processes_open_display_only();
  EXPECT_EQ(std::getenv(kDrivers), nullptr);

  // The shell, then the interface's processes, then everything started after them.
  struct Case {
    const char* what;
    fs::path program_dir;
    const char* interface_drivers;  // nullptr: the variable is not set
  };
  for (const Case& c : {Case{"with the display-only driver", program.path, display_only.c_str()},
                        Case{"without it", bare_program.path, nullptr}}) {
    SCOPED_TRACE(c.what);
    // Each round relies on both variables being unset, as let_web_processes_load_gl left them at
    // the end of the round before; otherwise a leftover would look like the user's value.
    EXPECT_TRUE(software_rendering(none.path, c.program_dir));
    EXPECT_TRUE(painting_on_processor());
    EXPECT_STREQ(std::getenv(kDrivers), "/dev/null");
    EXPECT_STREQ(std::getenv(kGdkGl), "disable");
    interface_processes_open_display_only();
    // With the driver in the program folder, the list moves from /dev/null to that file and GL
    // stays disabled; without it, both variables are removed again.
    if (c.interface_drivers) {
      EXPECT_STREQ(std::getenv(kDrivers), c.interface_drivers);
      EXPECT_STREQ(std::getenv(kGdkGl), "disable");
    } else {
      EXPECT_EQ(std::getenv(kDrivers), nullptr);
      EXPECT_EQ(std::getenv(kGdkGl), nullptr);
    }
    let_web_processes_load_gl();
    EXPECT_EQ(std::getenv(kDrivers), nullptr);
    EXPECT_EQ(std::getenv(kGdkGl), nullptr);
    // A second call finds nothing left to undo and must not bring a value back.
    let_web_processes_load_gl();
    EXPECT_EQ(std::getenv(kDrivers), nullptr);
  }

  // A value the user set is theirs: the shell goes by it and leaves it in place for what it starts.
  ::setenv(kDrivers, "/usr/share/glvnd/egl_vendor.d/50_mesa.json", 1);
  EXPECT_TRUE(software_rendering(none.path, program.path));
  // The user's driver list does not stop the shell from disabling GDK's GL for itself; the next
  // step lifts that again.
  EXPECT_STREQ(std::getenv(kGdkGl), "disable");
  interface_processes_open_display_only();
  EXPECT_STREQ(std::getenv(kDrivers), "/usr/share/glvnd/egl_vendor.d/50_mesa.json");
  EXPECT_EQ(std::getenv(kGdkGl), nullptr);
  let_web_processes_load_gl();
  EXPECT_STREQ(std::getenv(kDrivers), "/usr/share/glvnd/egl_vendor.d/50_mesa.json");
  ::unsetenv(kDrivers);
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

TEST(WebProcessTuning, TheProcessesStartedBeforeTheInterfaceRunsFindTheStandInsFirst) {
  constexpr char kPath[] = "LD_LIBRARY_PATH";
  DriFolder program;
  fs::create_directories(program.path / kStandIns);
  std::ofstream(program.path / kStandIns / kSpeechlessFile).put('\n');
  const std::string stand_in = (program.path / kStandIns).string();
  DriFolder bare_program;
  struct Case {
    const char* what;
    fs::path program_dir;
    const char* given;  // nullptr: the shell was started without the variable
    // Shown by the third case, an empty given path must yield the folder alone: a trailing colon
    // would add an empty entry, which the dynamic linker reads as the current directory.
    std::string while_starting;  // empty: as given
  };
  for (const Case& c : {Case{"beside the program", program.path, nullptr, stand_in},
                        Case{"beside the program, with the user's path", program.path, "/opt/lib:/usr/local/lib",
                             stand_in + ":/opt/lib:/usr/local/lib"},
                        Case{"with an empty path", program.path, "", stand_in},
                        Case{"not beside the program", bare_program.path, "/opt/lib", ""},
                        Case{"not beside the program, no path", bare_program.path, nullptr, ""}}) {
    SCOPED_TRACE(c.what);
    if (c.given)
      ::setenv(kPath, c.given, 1);
    else
      ::unsetenv(kPath);
    web_processes_load_stand_ins(c.program_dir);
    const char* starting = std::getenv(kPath);
    if (c.while_starting.empty()) {
      // Optionals tell an unset variable from an empty one and compare text, where two plain
      // pointers would compare addresses.
      EXPECT_EQ(starting ? std::optional<std::string>(starting) : std::nullopt,
                c.given ? std::optional<std::string>(c.given) : std::nullopt);
    } else {
      // Stops here on null, since building a std::string from a null pointer is undefined.
      ASSERT_NE(starting, nullptr);
      EXPECT_EQ(std::string(starting), c.while_starting);
    }
    // The second pass shows that restoring again does no harm. A path given as "" must come back
    // set and empty, not unset.
    for (int twice = 0; twice < 2; ++twice) {
      interface_processes_started();
      const char* after = std::getenv(kPath);
      if (c.given) {
        ASSERT_NE(after, nullptr);
        EXPECT_STREQ(after, c.given);
      } else {
        EXPECT_EQ(after, nullptr);
      }
    }
  }
  ::unsetenv(kPath);
}

TEST(WebProcessTuning, TheInterfaceLoadsThePageExtensionOnlyFromItsFolderBesideTheProgram) {
  DriFolder with_extension;
  fs::create_directories(with_extension.path / kPageExtensions);
  std::ofstream(with_extension.path / kPageExtensions / kPageExtensionFile).put('\n');
  DriFolder empty_folder;
  fs::create_directories(empty_folder.path / kPageExtensions);
  // A directory bearing the file's name, so a check for mere existence would wrongly accept it.
  DriFolder folder_is_the_file;
  fs::create_directories(folder_is_the_file.path / kPageExtensions / kPageExtensionFile);
  DriFolder bare;
  struct Case {
    const char* what;
    fs::path program_dir;
    bool found;
  };
  for (const Case& c : {Case{"beside the program", with_extension.path, true},
                        Case{"its folder without the file", empty_folder.path, false},
                        Case{"a folder under the file's name", folder_is_the_file.path, false},
                        Case{"no folder", bare.path, false}}) {
    SCOPED_TRACE(c.what);
    const auto folder = interface_page_extensions(c.program_dir);
    EXPECT_EQ(folder, c.found ? std::optional<fs::path>(c.program_dir / kPageExtensions) : std::nullopt);
  }
}

TEST(WebProcessTuning, TheScriptEngineCompilesOnlyWhatKeepsRunningOnOneThreadUnlessTheDeveloperSaysOtherwise) {
  // The binding names exactly three options, so adding or removing one in the list stops this test
  // from compiling.
  const auto& [warm_up, soon, threads] = kScriptEngineOptions;
  ::unsetenv(warm_up.first);
  ::unsetenv(threads.first);
  ::setenv(soon.first, "7", 1);
  // Only the middle option has a value beforehand, so this one call shows both filling in and
  // keeping.
  tune_script_engine();
  EXPECT_STREQ(std::getenv(warm_up.first), warm_up.second);
  EXPECT_STREQ(std::getenv(threads.first), threads.second);
  EXPECT_STREQ(std::getenv(soon.first), "7");
  for (const auto& [name, value] : kScriptEngineOptions) ::unsetenv(name);
}

}  // namespace
}  // namespace kavri::desktop_shell
