#include "kavri/server/checkpoint/checkpoint_git.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::checkpoint {

namespace process = support::process;

namespace {

std::string checkpoint_valid_utf8(std::string_view bytes) {
  return process::is_valid_utf8(bytes) ? std::string(bytes) : process::to_valid_utf8(bytes);
}

CheckpointGitError failure(std::string_view operation, const std::string& cwd, const std::vector<std::string>& args,
                           std::string detail) {
  return CheckpointGitError{std::string(operation), workspace::git_command_text(args), cwd, std::move(detail)};
}

std::string commit_of(const std::string& ref) { return ref + "^{commit}"; }

// Lines of git's output: split at "\n", a trailing "\r" dropped; the empty text after a final "\n" is no line.
std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  workspace::for_each_piece(text, '\n', [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  });
  return lines;
}

std::string kind_of_status(std::string_view status) {
  if (status.empty()) return "modified";
  switch (status.front()) {
    case 'A': return "added";
    case 'D': return "deleted";
    case 'R': return "renamed";
    default: return "modified";
  }
}

const std::vector<std::string> kLocateArgs = {"rev-parse",  "--is-inside-work-tree", "--show-prefix", "--git-common-dir",
                                              "--git-path", "index",                  "--revs-only",   "HEAD"};

// The answer of the locating run: "true", the folder below the top (empty at the top), the common folder, the
// index (each relative to `cwd` or absolute), then HEAD's commit unless the branch has none.
std::optional<CheckpointRepo> read_checkpoint_repo(const std::string& cwd, std::string_view located) {
  const auto lines = output_lines(located);
  if (lines.size() < 4 || lines.size() > 5 || lines[0] != "true") return std::nullopt;
  auto absolute = [&cwd](std::string_view path) {
    std::filesystem::path p(path);
    return (p.is_relative() ? std::filesystem::path(cwd) / p : p).string();
  };
  return CheckpointRepo{absolute(lines[3]), absolute(lines[2]), lines.size() == 5, lines[1].empty()};
}

// Copies the user's index to `to` with its modification time: git trusts an entry's file times only when
// they are older than the index's own, so the copy must not look newer than the original.
bool copy_index(const std::string& from, const std::filesystem::path& to) {
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) return false;
  std::error_code ec;
  if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec)) return false;
  const std::array<timespec, 2> times = {info.st_atim, info.st_mtim};
  return ::utimensat(AT_FDCWD, to.c_str(), times.data(), 0) == 0;
}

}  // namespace

std::string checkpoint_ref_name(std::string_view thread_id, std::uint64_t turn_count) {
  return "refs/kavricode/checkpoints/" + base64url_unpadded(thread_id) + "/turn/" + std::to_string(turn_count);
}

std::expected<std::string, CheckpointGitError> run_checkpoint_git(std::string_view operation, const std::string& cwd,
                                                                  std::vector<std::string> args, GitEnv env) {
  // The workspace runner's "lookup" runs: fsmonitor off, hooks at an empty folder, no text conversion, no
  // prompts, stdin closed; without the lookups' time and memory limits, since a capture of a large work
  // tree must finish.
  auto ran = workspace::run_git_process(
      cwd, args, workspace::GitRunOptions{.mode = workspace::GitRun::lookup, .extra_env = env, .limits = workspace::ChildRunLimits{}});
  if (!ran) return std::unexpected(failure(operation, cwd, args, std::move(ran.error())));
  if (ran->success()) return std::string(workspace::trim_end_white_space(checkpoint_valid_utf8(ran->out)));
  return std::unexpected(
      failure(operation, cwd, args, std::string(support::trim_unicode_white_space(checkpoint_valid_utf8(ran->err)))));
}

std::optional<CheckpointRepo> locate_checkpoint_repo(const std::string& cwd) {
  auto located = run_checkpoint_git(kOpDetect, cwd, kLocateArgs);
  return located ? read_checkpoint_repo(cwd, *located) : std::nullopt;
}

bool detect_checkpoint_repo(const std::string& cwd) { return locate_checkpoint_repo(cwd).has_value(); }

bool resolve_checkpoint(const std::string& cwd, const std::string& ref) {
  return run_checkpoint_git(kOpResolve, cwd, {"rev-parse", "--verify", "--quiet", "--end-of-options", commit_of(ref)})
      .has_value();
}

std::expected<std::string, CheckpointGitError> capture_checkpoint(const std::string& cwd, const std::string& ref) {
  auto located = run_checkpoint_git(kOpCapture, cwd, kLocateArgs);
  if (!located) return std::unexpected(std::move(located.error()));
  auto repo = read_checkpoint_repo(cwd, *located);
  if (!repo) return std::unexpected(failure(kOpCapture, cwd, kLocateArgs, "not inside a work tree"));
  return capture_checkpoint(cwd, *repo, ref);
}

std::expected<std::string, CheckpointGitError> capture_checkpoint(const std::string& cwd, const CheckpointRepo& repo,
                                                                  const std::string& ref) {
  const std::filesystem::path index =
      std::filesystem::path(repo.common_dir) /
      ("kavricode-checkpoint-" + support::new_uuid_v4(support::UuidForm::simple) + ".index");
  const GitEnv index_env = {{"GIT_INDEX_FILE", index.string()}};

  auto steps = [&]() -> std::expected<std::string, CheckpointGitError> {
    // The temporary index starts from the user's, kept as git wrote it. Below the top of the work tree, HEAD's
    // tree is read over it (entries whose content HEAD still has keep what git knows of their files); without
    // a copy (or when git refuses it, as with unmerged entries) it is HEAD's tree alone. A repository without
    // commits starts empty.
    if (repo.has_head) {
      const bool merged = copy_index(repo.index, index) &&
                          (repo.at_top ||
                           run_checkpoint_git(kOpCapture, cwd, {"read-tree", "-m", "HEAD"}, index_env).has_value());
      if (!merged) {
        std::error_code ignored;
        std::filesystem::remove(index, ignored);
        if (auto read = run_checkpoint_git(kOpCapture, cwd, {"read-tree", "HEAD"}, index_env); !read)
          return std::unexpected(std::move(read.error()));
      }
    }
    if (auto added = run_checkpoint_git(kOpCapture, cwd, {"add", "-A", "--", "."}, index_env); !added)
      return std::unexpected(std::move(added.error()));
    auto tree = run_checkpoint_git(kOpCapture, cwd, {"write-tree"}, index_env);
    if (!tree) return std::unexpected(std::move(tree.error()));
    const GitEnv author = {{"GIT_AUTHOR_NAME", std::string(kCheckpointAuthorName)},
                           {"GIT_AUTHOR_EMAIL", std::string(kCheckpointAuthorEmail)},
                           {"GIT_COMMITTER_NAME", std::string(kCheckpointAuthorName)},
                           {"GIT_COMMITTER_EMAIL", std::string(kCheckpointAuthorEmail)}};
    auto commit = run_checkpoint_git(
        kOpCapture, cwd, {"commit-tree", *tree, "-m", std::string(kCheckpointMessagePrefix) + ref}, author);
    if (!commit) return std::unexpected(std::move(commit.error()));
    if (auto updated = run_checkpoint_git(kOpCapture, cwd, {"update-ref", "--end-of-options", ref, *commit}); !updated)
      return std::unexpected(std::move(updated.error()));
    return std::move(*commit);
  };
  auto result = steps();
  std::error_code ignored;
  std::filesystem::remove(index, ignored);
  return result;
}

std::vector<CheckpointFile> read_checkpoint_files(std::string_view raw_numstat) {
  // NUL-separated: raw records (":<modes> <ids> <status>", the path, and for renames and copies the new
  // path), then numstat records ("<added>\t<deleted>\t<path>", or with an empty path the old and new paths
  // in the next two fields).
  std::vector<std::string_view> fields;
  workspace::for_each_piece(raw_numstat, '\0', [&](std::string_view field) { fields.push_back(field); });
  std::map<std::string, std::string, std::less<>> kinds;
  std::vector<CheckpointFile> files;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    if (field.starts_with(':')) {
      const std::string_view status = field.substr(std::min(field.rfind(' ') + 1, field.size()));
      const bool two_paths = status.starts_with('R') || status.starts_with('C');
      const std::size_t path = i + (two_paths ? 2 : 1);
      if (path >= fields.size()) break;
      kinds[std::string(fields[path])] = kind_of_status(status);
      i = path;
      continue;
    }
    const std::size_t first = field.find('\t');
    const std::size_t second = first == std::string_view::npos ? first : field.find('\t', first + 1);
    if (second == std::string_view::npos) continue;
    CheckpointFile file;
    file.additions = workspace::read_git_count(field.substr(0, first)).value_or(0);
    file.deletions = workspace::read_git_count(field.substr(first + 1, second - first - 1)).value_or(0);
    std::string_view path = field.substr(second + 1);
    if (path.empty()) {  // a rename: the old path, then the new one
      if (i + 2 >= fields.size()) break;
      path = fields[i + 2];
      i += 2;
    }
    file.path = std::string(path);
    auto kind = kinds.find(file.path);
    file.kind = kind == kinds.end() ? "modified" : kind->second;
    files.push_back(std::move(file));
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const CheckpointFile& a, const CheckpointFile& b) { return a.path < b.path; });
  return files;
}

std::expected<std::vector<CheckpointFile>, CheckpointGitError> diff_checkpoint_files(const std::string& cwd,
                                                                                     const std::string& from_ref,
                                                                                     const std::string& to_ref) {
  // -z: paths as they are, never quoted.
  auto listed = run_checkpoint_git(
      kOpDiff, cwd, {"diff", "--raw", "--numstat", "-z", "-M", "--end-of-options", from_ref, to_ref, "--"});
  if (!listed) return std::unexpected(std::move(listed.error()));
  return read_checkpoint_files(*listed);
}

std::expected<std::string, CheckpointGitError> diff_checkpoint_patch(const std::string& cwd, const std::string& from_ref,
                                                                     const std::string& to_ref, bool ignore_whitespace) {
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "-M"};
  if (ignore_whitespace) args.emplace_back("--ignore-all-space");
  args.insert(args.end(), {"--end-of-options", from_ref, to_ref, "--"});
  return run_checkpoint_git(kOpDiff, cwd, std::move(args));
}

std::expected<void, CheckpointGitError> restore_checkpoint(const std::string& cwd, const std::string& ref) {
  auto commit =
      run_checkpoint_git(kOpRestore, cwd, {"rev-parse", "--verify", "--quiet", "--end-of-options", commit_of(ref)});
  if (!commit) return std::unexpected(std::move(commit.error()));
  if (auto restored =
          run_checkpoint_git(kOpRestore, cwd, {"restore", "--source", *commit, "--worktree", "--staged", "--", "."});
      !restored)
    return std::unexpected(std::move(restored.error()));
  if (auto cleaned = run_checkpoint_git(kOpRestore, cwd, {"clean", "-fd", "--", "."}); !cleaned)
    return std::unexpected(std::move(cleaned.error()));
  // The restored state shows as unstaged changes; a repository without commits has no HEAD to reset to.
  (void)run_checkpoint_git(kOpRestore, cwd, {"reset", "--quiet", "--", "."});
  return {};
}

void delete_checkpoint_refs(const std::string& cwd, const std::vector<std::string>& refs) {
  for (const auto& ref : refs) (void)run_checkpoint_git(kOpDelete, cwd, {"update-ref", "-d", "--end-of-options", ref});
}

}  // namespace kavri::server::checkpoint
