#include "kavri/desktop_shell/web_process_tuning.hpp"

#include <cstdlib>
#include <system_error>

namespace kavri::desktop_shell {

namespace fs = std::filesystem;

namespace {

constexpr char kCpuPainting[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

}  // namespace

bool has_render_node(const fs::path& dri) {
  std::error_code error;
  for (fs::directory_iterator it(dri, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool software_rendering(const fs::path& dri) {
  if (has_render_node(dri)) return false;
  ::setenv(kCpuPainting, "1", 0);
  return true;
}

}  // namespace kavri::desktop_shell
