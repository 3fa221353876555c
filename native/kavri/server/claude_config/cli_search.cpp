/*
 * Builds the list of folders to look for programs in, finds a program in such a list, and turns
 * the list into a PATH for a child process. The entries are gathered first and filtered once at
 * the end, so those from PATH, HOME and the fixed set obey the same rule. The two functions that
 * use a list apply that rule again, because they accept one from any caller.
 */
#include "kavri/server/claude_config/cli_search.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "kavri/server/runtime/search_path.hpp"

namespace kavri::server::claude_config {

namespace fs = std::filesystem;

std::vector<fs::path> cli_search_dirs(const GetEnv& getenv) {
  auto read = [&](const char* name) -> std::optional<std::string> {
    if (getenv) return getenv(name);
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  std::vector<fs::path> all;
  if (auto path = read("PATH")) all = split_path_list(*path);
  if (auto home_text = read("HOME")) {
    const fs::path home(*home_text);
    for (const char* sub : {".local/bin", ".npm-global/bin", ".volta/bin", ".bun/bin", ".fnm/aliases/default/bin",
                            "n/bin"}) {
      all.push_back(home / sub);
    }
    std::error_code ec;
    // A missing folder sets `ec` and the loop never starts; an error while listing ends it,
    // keeping the entries gathered so far.
    for (fs::directory_iterator it(home / ".nvm/versions/node", ec), end; !ec && it != end; it.increment(ec))
      all.push_back(it->path() / "bin");
  }
  for (const char* fixed : {"/usr/local/bin", "/usr/bin", "/bin", "/opt/homebrew/bin", "/snap/bin"})
    all.emplace_back(fixed);
  std::vector<fs::path> dirs;
  dirs.reserve(all.size());
  for (auto& dir : all)
    if (is_search_dir(dir)) dirs.push_back(std::move(dir));
  return dirs;
}

std::optional<fs::path> find_cli_program(const std::vector<fs::path>& dirs, std::string_view name) {
  for (const auto& dir : dirs) {
    // An empty entry joined with the name would give a bare relative path, which is looked up in
    // the current folder.
    if (!is_search_dir(dir)) continue;
    fs::path candidate = dir / name;
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::nullopt;
}

std::string child_search_path(const std::vector<fs::path>& dirs) {
  std::string joined;
  bool first = true;
  for (const auto& dir : dirs) {
    struct stat st{};
    if (!is_search_dir(dir) || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (dir.native().find(':') != std::string::npos) continue;
    if (!first) joined += ':';
    joined += dir.native();
    first = false;
  }
  return joined;
}

}  // namespace kavri::server::claude_config
