#include "kavri/desktop_shell/web_process_tuning.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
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
constexpr char kEglDrivers[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr std::array<std::pair<const char*, const char*>, 2> kShellWithoutGl{{{kEglDrivers, "/dev/null"}, {"GDK_GL", "disable"}}};

bool g_on_processor = false;
// Those of kShellWithoutGl set here (not the user's own), in the order they were set.
std::vector<const char*> g_set_for_shell;
// The display-only driver's file, when it is beside the program.
std::optional<fs::path> g_display_only;

// The library path as the shell was given it, while web_processes_load_stand_ins's stands in its place.
bool g_library_path_set = false;
std::optional<std::string> g_library_path_given;
constexpr char kLibraryPath[] = "LD_LIBRARY_PATH";

fs::path running_program_dir(std::error_code& error) { return fs::read_symlink("/proc/self/exe", error).parent_path(); }

// The file at `relative` beside the program (`program_dir`, by default the running program's folder), where there is
// one.
std::optional<fs::path> beside_program(std::optional<fs::path> program_dir, const fs::path& relative) {
  std::error_code error;
  if (!program_dir) program_dir = running_program_dir(error);
  if (error) return std::nullopt;
  fs::path file = *program_dir / relative;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  return file;
}

bool set_for_shell(std::string_view name) {
  return std::ranges::any_of(g_set_for_shell, [name](const char* set) { return name == set; });
}

}  // namespace

bool has_render_node(const fs::path& dri) {
  std::error_code error;
  for (fs::directory_iterator it(dri, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool software_rendering(const fs::path& dri, std::optional<fs::path> program_dir) {
  g_on_processor = !has_render_node(dri);
  if (!g_on_processor) return false;
  g_display_only = beside_program(std::move(program_dir), kDisplayOnlyEgl);
  ::setenv(kCpuPainting, "1", 0);
  // Set last, so that taking them out again once threads run (last first) only moves the end of the list.
  for (const auto& [name, value] : kShellWithoutGl) {
    if (std::getenv(name)) continue;
    ::setenv(name, value, 1);
    g_set_for_shell.push_back(name);
  }
  return true;
}

void interface_processes_open_display_only() {
  if (!set_for_shell(kEglDrivers) || !g_display_only) {
    let_web_processes_load_gl();
    return;
  }
  // In place: the variable is there already, so the environment's list is not reallocated under other threads.
  // GDK_GL stays: GTK in the web process would otherwise load the GL driver through GLX as it opens the display.
  ::setenv(kEglDrivers, g_display_only->c_str(), 1);
}

void let_web_processes_load_gl() {
  for (; !g_set_for_shell.empty(); g_set_for_shell.pop_back()) ::unsetenv(g_set_for_shell.back());
}

std::optional<fs::path> interface_page_extensions(std::optional<fs::path> program_dir) {
  const auto file = beside_program(std::move(program_dir), fs::path(kPageExtensions) / kPageExtensionFile);
  return file ? std::optional<fs::path>(file->parent_path()) : std::nullopt;
}

void web_processes_load_stand_ins(std::optional<fs::path> program_dir) {
  if (g_library_path_set) return;
  const auto file = beside_program(std::move(program_dir), fs::path(kStandIns) / kSpeechlessFile);
  if (!file) return;
  const fs::path folder = file->parent_path();
  const char* given = std::getenv(kLibraryPath);
  g_library_path_given = given ? std::optional<std::string>(given) : std::nullopt;
  const std::string path = given && *given ? folder.string() + ":" + given : folder.string();
  ::setenv(kLibraryPath, path.c_str(), 1);
  g_library_path_set = true;
}

void interface_processes_started() {
  let_web_processes_load_gl();
  if (!g_library_path_set) return;
  // The user's own path is put back in place. One the shell added is taken out after the GL variables set after it,
  // so that only the end of the environment moves under other threads.
  if (g_library_path_given)
    ::setenv(kLibraryPath, g_library_path_given->c_str(), 1);
  else
    ::unsetenv(kLibraryPath);
  g_library_path_set = false;
}

void tune_script_engine() {
  for (const auto& [name, value] : kScriptEngineOptions) ::setenv(name, value, 0);
}

bool painting_on_processor() { return g_on_processor; }

}  // namespace kavri::desktop_shell
