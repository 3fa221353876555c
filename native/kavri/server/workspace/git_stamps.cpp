/*
 * Builds text that changes when the files behind a git answer change, using only file metadata and
 * a few first lines, without starting git. Both stamps begin by walking up to the ".git" of the
 * work tree; the HEAD stamp then extends the configuration stamp with the folder, HEAD and the
 * current branch. Files are appended in a fixed order, so two stamps can be compared as plain
 * strings.
 */
#include "kavri/server/workspace/git_stamps.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

#include "kavri/support/unicode.hpp"

namespace kavri::server::workspace {

namespace fs = std::filesystem;

namespace {

// The path goes in before the lookup, so a file that cannot be read by stat still leaves a line,
// "path|-", and creating it later changes the stamp.
void append_file_stamp(std::string& stamp, const fs::path& file) {
  stamp += file.string();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    stamp += "|-\n";
    return;
  }
  stamp += '|' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + '|' + std::to_string(st.st_size) +
           '|' + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + '\n';
}

// The first line of a small file, its trailing white space dropped.
std::optional<std::string> first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return std::string(support::trim_unicode_white_space(line));
}

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::move(fallback);
}

// The folder shared by all work trees of the repository whose git folder is `git_dir`.
fs::path common_dir_of(const fs::path& git_dir) {
  // A linked work tree's git folder holds this file, often with "../..": for /r/.git/worktrees/w
  // that leads to /r/.git. Without the file, or with an empty one, `git_dir` is itself the shared
  // folder.
  if (const std::optional<std::string> line = first_line(git_dir / "commondir")) {
    const fs::path named(*line);
    return named.is_absolute() ? named : git_dir / named;
  }
  return git_dir;
}

}  // namespace

std::optional<fs::path> work_tree_git_dir(const std::string& cwd) {
  std::error_code ec;
  for (fs::path dir = fs::absolute(cwd, ec); !ec && !dir.empty(); dir = dir.parent_path()) {
    const fs::path dot_git = dir / ".git";
    const fs::file_status status = fs::status(dot_git, ec);
    // A missing ".git" can set `ec`, which the loop condition tests; left set, it would end the
    // walk at the first folder without one.
    if (ec) ec.clear();
    if (fs::is_directory(status)) return dot_git;
    if (fs::is_regular_file(status)) {
      const std::optional<std::string> line = first_line(dot_git);
      // A ".git" file that names no folder ends the search; the walk does not go on to an outer
      // repository.
      if (!line || !line->starts_with("gitdir:")) return std::nullopt;
      fs::path target(std::string(support::trim_unicode_white_space(line->substr(7))));
      return target.is_absolute() ? target : dir / target;
    }
    // The parent of the root is the root again, so the loop would never end without this.
    if (dir == dir.root_path()) break;
  }
  return std::nullopt;
}

std::optional<std::string> git_config_stamp(const std::string& cwd) {
  const std::optional<fs::path> git_dir = work_tree_git_dir(cwd);
  if (!git_dir) return std::nullopt;
  std::string stamp;
  append_file_stamp(stamp, common_dir_of(*git_dir) / "config");
  append_file_stamp(stamp, *git_dir / "config.worktree");
  const std::string home = env_or("HOME", "");
  // When set, this variable replaces both per-user files for git, so neither of them is stamped.
  if (const char* global = std::getenv("GIT_CONFIG_GLOBAL")) {
    append_file_stamp(stamp, global);
  } else {
    append_file_stamp(stamp, fs::path(home) / ".gitconfig");
    append_file_stamp(stamp, fs::path(env_or("XDG_CONFIG_HOME", home + "/.config")) / "git" / "config");
  }
  if (!std::getenv("GIT_CONFIG_NOSYSTEM")) append_file_stamp(stamp, env_or("GIT_CONFIG_SYSTEM", "/etc/gitconfig"));
  return stamp;
}

std::optional<std::string> git_head_stamp(const std::string& cwd) {
  struct stat folder {};
  // Device and inode identify the folder, so another one put at the same path changes the stamp.
  // Its size and time are left out, as they move whenever an entry is added.
  if (::stat(cwd.c_str(), &folder) != 0) return std::nullopt;
  const std::optional<fs::path> git_dir = work_tree_git_dir(cwd);
  if (!git_dir) return std::nullopt;
  std::optional<std::string> stamp = git_config_stamp(cwd);
  // git_config_stamp walks up again by itself, so it can find nothing even though the walk above
  // succeeded.
  if (!stamp) return std::nullopt;
  *stamp += std::to_string(folder.st_dev) + ':' + std::to_string(folder.st_ino) + '\n';
  append_file_stamp(*stamp, *git_dir / "HEAD");
  // A branch's first commit, or its deletion, changes its loose ref or the packed refs, not HEAD.
  const std::optional<std::string> head = first_line(*git_dir / "HEAD");
  if (head && head->starts_with("ref:")) {
    const fs::path common = common_dir_of(*git_dir);
    // "ref: refs/heads/main" gives "refs/heads/main". The view points into `head`, which must
    // outlive it.
    const std::string_view branch = support::trim_unicode_white_space(std::string_view(*head).substr(4));
    *stamp += std::string(branch) + '\n';
    // Branches live in the shared folder, not in a linked work tree's own. A branch without a
    // loose file is stamped as missing here and is covered by packed-refs.
    append_file_stamp(*stamp, common / branch);
    append_file_stamp(*stamp, common / "packed-refs");
  } else {
    *stamp += head.value_or("-") + '\n';
  }
  return stamp;
}

}  // namespace kavri::server::workspace
