#include "kavri/desktop_shell/web_process_tuning.hpp"

#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

namespace kavri::desktop_shell {

namespace fs = std::filesystem;

namespace {

constexpr char kCpuPainting[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// What keeps the shell's own GL away, each read once by a process at its first use: GDK's GL (it probes GLX when the
// display opens, unless an earlier GTK program left its choice of visuals on the screen), and libglvnd's list of EGL
// drivers, empty.
constexpr std::array<std::pair<const char*, const char*>, 2> kShellWithoutGl{{{"GDK_GL", "disable"}, {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"}}};

bool g_on_processor = false;
// Those of kShellWithoutGl set here (not the user's own), in the order they were set.
std::vector<const char*> g_set_for_shell;

}  // namespace

bool has_render_node(const fs::path& dri) {
  std::error_code error;
  for (fs::directory_iterator it(dri, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool software_rendering(const fs::path& dri) {
  g_on_processor = !has_render_node(dri);
  if (!g_on_processor) return false;
  ::setenv(kCpuPainting, "1", 0);
  // Set last, so that taking them out again once threads run (last first) only moves the end of the list.
  for (const auto& [name, value] : kShellWithoutGl) {
    if (std::getenv(name)) continue;
    ::setenv(name, value, 1);
    g_set_for_shell.push_back(name);
  }
  return true;
}

void let_web_processes_load_gl() {
  for (; !g_set_for_shell.empty(); g_set_for_shell.pop_back()) ::unsetenv(g_set_for_shell.back());
}

void tune_script_engine() {
  for (const auto& [name, value] : kScriptEngineOptions) ::setenv(name, value, 0);
}

bool painting_on_processor() { return g_on_processor; }

}  // namespace kavri::desktop_shell
