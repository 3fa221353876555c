#include "kavri/server/checkpoint/checkpoint_git.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <system_error>

#include "kavri/server/workspace/git_stamps.hpp"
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

// Where each folder's work tree keeps its files, while nothing that decides it changed (see git_head_stamp):
// the locating run is then made once per folder, not once per capture.
class LocatedRepos {
 public:
  std::optional<CheckpointRepo> find(const std::string& cwd, const std::string& stamp) {
    std::lock_guard lock(mutex_);
    auto it = known_.find(cwd);
    if (it == known_.end() || it->second.first != stamp) return std::nullopt;
    return it->second.second;
  }
  void remember(const std::string& cwd, std::string stamp, CheckpointRepo repo) {
    std::lock_guard lock(mutex_);
    if (known_.size() >= kMaxFolders && !known_.contains(cwd)) known_.clear();
    known_.insert_or_assign(cwd, std::pair{std::move(stamp), std::move(repo)});
  }

 private:
  static constexpr std::size_t kMaxFolders = 256;  // past it the memory starts over
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, CheckpointRepo>, std::less<>> known_;
};

LocatedRepos& located_repos() {
  static LocatedRepos repos;
  return repos;
}

// The located work tree of `cwd`, from memory when its stamp is unchanged. An answer is kept only when the
// stamp was the same before and after the run, so a change during the run is not kept as unchanged.
std::expected<CheckpointRepo, CheckpointGitError> locate(std::string_view operation, const std::string& cwd) {
  const std::optional<std::string> stamp = workspace::git_head_stamp(cwd);
  if (stamp) {
    if (auto known = located_repos().find(cwd, *stamp)) return std::move(*known);
  }
  auto located = run_checkpoint_git(operation, cwd, kLocateArgs);
  if (!located) return std::unexpected(std::move(located.error()));
  auto repo = read_checkpoint_repo(cwd, *located);
  if (!repo) return std::unexpected(failure(operation, cwd, kLocateArgs, "not inside a work tree"));
  if (stamp && workspace::git_head_stamp(cwd) == stamp) located_repos().remember(cwd, *stamp, *repo);
  return std::move(*repo);
}

// One checkpoint run (see run_checkpoint_git); `stored_objects_only` for a diff between two stored trees,
// which reads no work-tree file, so the repository's filter drivers need not be looked up first.
std::expected<std::string, CheckpointGitError> run_git_step(std::string_view operation, const std::string& cwd,
                                                            const std::vector<std::string>& args, const GitEnv& env,
                                                            bool stored_objects_only) {
  // The workspace runner's "lookup" runs: fsmonitor off, hooks at an empty folder, no text conversion, no
  // prompts, stdin closed; without the lookups' time and memory limits, since a capture of a large work
  // tree must finish.
  auto ran = workspace::run_git_process(cwd, args,
                                        workspace::GitRunOptions{.mode = workspace::GitRun::lookup,
                                                                 .extra_env = env,
                                                                 .limits = workspace::ChildRunLimits{},
                                                                 .stored_objects_only = stored_objects_only});
  if (!ran) return std::unexpected(failure(operation, cwd, args, std::move(ran.error())));
  if (ran->success()) return std::string(workspace::trim_end_white_space(checkpoint_valid_utf8(ran->out)));
  return std::unexpected(
      failure(operation, cwd, args, std::string(support::trim_unicode_white_space(checkpoint_valid_utf8(ran->err)))));
}

std::expected<std::vector<CheckpointFile>, CheckpointGitError> list_changes(const std::string& cwd,
                                                                            const std::string& from,
                                                                            const std::string& to) {
  // -z: paths as they are, never quoted.
  auto listed = run_git_step(kOpDiff, cwd, {"diff", "--raw", "--numstat", "-z", "-M", "--end-of-options", from, to, "--"},
                             {}, true);
  if (!listed) return std::unexpected(std::move(listed.error()));
  return read_checkpoint_files(*listed);
}

}  // namespace

std::string checkpoint_ref_name(std::string_view thread_id, std::uint64_t turn_count) {
  return "refs/kavricode/checkpoints/" + base64url_unpadded(thread_id) + "/turn/" + std::to_string(turn_count);
}

std::string turn_start_ref_name(std::string_view thread_id, std::uint64_t turn_count) {
  return "refs/kavricode/checkpoints/" + base64url_unpadded(thread_id) + "/start/" + std::to_string(turn_count);
}

std::string turn_diff_base_ref(const std::string& cwd, std::string_view thread_id, std::uint64_t turn_count) {
  std::string start = turn_start_ref_name(thread_id, turn_count);
  if (turn_count > 0 && resolve_checkpoint(cwd, start)) return start;
  return checkpoint_ref_name(thread_id, turn_count > 0 ? turn_count - 1 : 0);
}

std::expected<void, CheckpointGitError> point_checkpoint_ref(const std::string& cwd, const std::string& ref,
                                                             const std::string& commit) {
  auto updated = run_checkpoint_git(kOpCapture, cwd, {"update-ref", "--end-of-options", ref, commit});
  if (!updated) return std::unexpected(std::move(updated.error()));
  return {};
}

std::expected<std::string, CheckpointGitError> run_checkpoint_git(std::string_view operation, const std::string& cwd,
                                                                  std::vector<std::string> args, GitEnv env) {
  return run_git_step(operation, cwd, args, env, false);
}

std::optional<CheckpointRepo> locate_checkpoint_repo(const std::string& cwd) {
  auto repo = locate(kOpDetect, cwd);
  return repo ? std::optional(std::move(*repo)) : std::nullopt;
}

bool detect_checkpoint_repo(const std::string& cwd) { return locate_checkpoint_repo(cwd).has_value(); }

bool resolve_checkpoint(const std::string& cwd, const std::string& ref) {
  return run_checkpoint_git(kOpResolve, cwd, {"rev-parse", "--verify", "--quiet", "--end-of-options", commit_of(ref)})
      .has_value();
}

std::expected<std::string, CheckpointGitError> capture_checkpoint(const std::string& cwd, const std::string& ref) {
  auto repo = locate(kOpCapture, cwd);
  if (!repo) return std::unexpected(std::move(repo.error()));
  return capture_checkpoint(cwd, *repo, ref);
}

namespace {

// The capture's runs; `on_tree` is called with the tree's id as soon as it is written, before the commit.
std::expected<std::string, CheckpointGitError> capture_steps(const std::string& cwd, const CheckpointRepo& repo,
                                                             const std::string& ref,
                                                             const std::function<void(const std::string&)>& on_tree) {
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
    if (on_tree) on_tree(*tree);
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

}  // namespace

std::expected<std::string, CheckpointGitError> capture_checkpoint(const std::string& cwd, const CheckpointRepo& repo,
                                                                  const std::string& ref) {
  return capture_steps(cwd, repo, ref, {});
}

std::expected<TurnCapture, CheckpointGitError> capture_turn_checkpoint(const std::string& cwd,
                                                                       const CheckpointRepo& repo,
                                                                       const std::string& ref,
                                                                       const std::string& from_ref) {
  // The turn's files come from the baseline and the new tree alone, listed while the commit and its ref are
  // made: a commit's diff is its tree's.
  std::future<std::expected<std::vector<CheckpointFile>, CheckpointGitError>> listing;
  auto captured = capture_steps(cwd, repo, ref, [&](const std::string& tree) {
    try {
      listing = std::async(std::launch::async, [&cwd, &from_ref, tree] { return list_changes(cwd, from_ref, tree); });
    } catch (const std::system_error&) {  // no thread to spare: listed after the commit instead
    }
  });
  if (!captured) return std::unexpected(std::move(captured.error()));
  auto files = listing.valid() ? listing.get() : list_changes(cwd, from_ref, *captured);
  return TurnCapture{std::move(*captured), std::move(files)};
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
  return list_changes(cwd, from_ref, to_ref);
}

std::expected<std::string, CheckpointGitError> diff_checkpoint_patch(const std::string& cwd, const std::string& from_ref,
                                                                     const std::string& to_ref, bool ignore_whitespace) {
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "-M"};
  if (ignore_whitespace) args.emplace_back("--ignore-all-space");
  args.insert(args.end(), {"--end-of-options", from_ref, to_ref, "--"});
  return run_git_step(kOpDiff, cwd, args, {}, true);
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
