/*
 * Finds installed programs by walking an ordered list of folders, and holds two small helpers for
 * launching Claude and for writing HTML. The lookup gathers folders from PATH, HOME and the npm
 * prefix, drops those that are not absolute, and returns the first match. The environment is read
 * again on each call, so nothing is cached between lookups.
 */
#include "kavri/server/runtime/search_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "kavri/support/log.hpp"

namespace kavri::server {
namespace {

namespace fs = std::filesystem;

bool is_executable_file(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return false;  // follows links
  // The file type is checked as well because folders usually carry the execute bit too.
  return S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<fs::path> search_dirs(const std::vector<fs::path>& dirs, std::string_view name) {
  for (const auto& dir : dirs) {
    if (!is_search_dir(dir)) continue;
    auto candidate = dir / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> split_path_list(std::string_view value) {
  std::vector<fs::path> dirs;
  // "/a::/b" gives "/a", "" and "/b", and an empty value gives one empty entry. The last part has
  // no colon after it, so it is added before the loop ends.
  while (true) {
    const auto colon = value.find(':');
    dirs.emplace_back(value.substr(0, colon));
    if (colon == std::string_view::npos) break;
    value.remove_prefix(colon + 1);
  }
  return dirs;
}

bool is_search_dir(const fs::path& dir) { return !dir.empty() && dir.is_absolute(); }

std::optional<fs::path> find_executable(std::string_view name) {
  // a name with a separator would escape the search folders
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::vector<fs::path> dirs;
  if (const char* path = std::getenv("PATH")) dirs = split_path_list(path);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') dirs.push_back(fs::path(home) / ".local" / "bin");
  // A set prefix replaces the npm folder under HOME instead of adding to it.
  if (const char* prefix = std::getenv("NPM_CONFIG_PREFIX"); prefix != nullptr && *prefix != '\0') {
    dirs.push_back(fs::path(prefix) / "bin");
  } else if (home != nullptr && *home != '\0') {
    dirs.push_back(fs::path(home) / ".npm-global" / "bin");
  }
  return search_dirs(dirs, name);
}

std::map<std::string, std::string> claude_launch_env(const std::function<std::optional<std::string>()>& pool_proxy_url) {
  if (std::getenv("ANTHROPIC_BASE_URL") != nullptr) return {};
  // Calling an empty std::function would throw, and the header's default argument is one.
  if (!pool_proxy_url) return {};
  auto url = pool_proxy_url();
  if (!url) return {};
  support::log::info("kavri_server", "routing Claude through the QLIX proxy configured in ~/.qlix/state.json");
  return {{"ANTHROPIC_BASE_URL", *url}};
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Works in a single pass over the input, so the ampersand of an inserted entity is not escaped
    // again: "a<b" becomes "a&lt;b".
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace kavri::server
