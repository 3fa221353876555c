#include "kavri/server/workspace/filter_name_cache.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "kavri/support/unicode.hpp"

namespace kavri::server::workspace {

namespace fs = std::filesystem;

namespace {

// Enough for every repository a server watches; past it the memory starts over.
constexpr std::size_t kMaxCachedFolders = 256;

struct Cached {
  std::string stamp;
  std::vector<std::string> names;
};

std::mutex cache_mutex;
std::map<std::string, Cached, std::less<>> cache;

void append_file_stamp(std::string& stamp, const fs::path& file) {
  stamp += file.string();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    stamp += "|-\n";
    return;
  }
  // A rewrite through rename changes the inode; one in place changes the size or the time.
  stamp += '|' + std::to_string(st.st_ino) + '|' + std::to_string(st.st_size) + '|' + std::to_string(st.st_mtim.tv_sec) +
           '.' + std::to_string(st.st_mtim.tv_nsec) + '\n';
}

// The first line of a small file, its trailing white space dropped.
std::optional<std::string> first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return std::string(support::trim_unicode_white_space(line));
}

// The git folder of the work tree holding `cwd`: the nearest ".git" upwards, a folder or a "gitdir:" file.
std::optional<fs::path> git_dir_of(const std::string& cwd) {
  std::error_code ec;
  for (fs::path dir = fs::absolute(cwd, ec); !ec && !dir.empty(); dir = dir.parent_path()) {
    const fs::path dot_git = dir / ".git";
    const fs::file_status status = fs::status(dot_git, ec);
    if (ec) ec.clear();
    if (fs::is_directory(status)) return dot_git;
    if (fs::is_regular_file(status)) {
      const std::optional<std::string> line = first_line(dot_git);
      if (!line || !line->starts_with("gitdir:")) return std::nullopt;
      fs::path target(std::string(support::trim_unicode_white_space(line->substr(7))));
      return target.is_absolute() ? target : dir / target;
    }
    if (dir == dir.root_path()) break;
  }
  return std::nullopt;
}

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::move(fallback);
}

}  // namespace

std::optional<std::string> git_config_stamp(const std::string& cwd) {
  const std::optional<fs::path> git_dir = git_dir_of(cwd);
  if (!git_dir) return std::nullopt;
  fs::path common = *git_dir;
  if (const std::optional<std::string> line = first_line(*git_dir / "commondir")) {
    const fs::path named(*line);
    common = named.is_absolute() ? named : *git_dir / named;
  }
  std::string stamp;
  append_file_stamp(stamp, common / "config");
  append_file_stamp(stamp, *git_dir / "config.worktree");
  const std::string home = env_or("HOME", "");
  if (const char* global = std::getenv("GIT_CONFIG_GLOBAL")) {
    append_file_stamp(stamp, global);
  } else {
    append_file_stamp(stamp, fs::path(home) / ".gitconfig");
    append_file_stamp(stamp, fs::path(env_or("XDG_CONFIG_HOME", home + "/.config")) / "git" / "config");
  }
  if (!std::getenv("GIT_CONFIG_NOSYSTEM")) append_file_stamp(stamp, env_or("GIT_CONFIG_SYSTEM", "/etc/gitconfig"));
  return stamp;
}

std::optional<std::vector<std::string>> cached_filter_names(const std::string& cwd, const std::string& stamp) {
  std::lock_guard lock(cache_mutex);
  auto it = cache.find(cwd);
  if (it == cache.end() || it->second.stamp != stamp) return std::nullopt;
  return it->second.names;
}

void cache_filter_names(const std::string& cwd, std::string stamp, std::vector<std::string> names) {
  std::lock_guard lock(cache_mutex);
  if (cache.size() >= kMaxCachedFolders && !cache.contains(cwd)) cache.clear();
  cache.insert_or_assign(cwd, Cached{std::move(stamp), std::move(names)});
}

}  // namespace kavri::server::workspace
