#include "kavri/server/checkpoint/checkpoint_git.hpp"

#include <stdlib.h>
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
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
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

}  // namespace

std::string checkpoint_ref_name(std::string_view thread_id, std::uint64_t turn_count) {
  return "refs/kavricode/checkpoints/" + base64url_unpadded(thread_id) + "/turn/" + std::to_string(turn_count);
}

std::expected<std::string, CheckpointGitError> run_checkpoint_git(std::string_view operation, const std::string& cwd,
                                                                  std::vector<std::string> args, GitEnv env) {
  // The workspace runner's "lookup" runs: fsmonitor off, hooks at an empty folder, no prompts, stdin closed.
  auto ran = workspace::run_git_process(cwd, args, workspace::GitRun::lookup, env);
  if (!ran) return std::unexpected(failure(operation, cwd, args, std::move(ran.error())));
  if (ran->success()) return std::string(workspace::trim_end_white_space(checkpoint_valid_utf8(ran->out)));
  return std::unexpected(
      failure(operation, cwd, args, std::string(support::trim_unicode_white_space(checkpoint_valid_utf8(ran->err)))));
}

bool detect_checkpoint_repo(const std::string& cwd) {
  auto ran = run_checkpoint_git(kOpDetect, cwd, {"rev-parse", "--is-inside-work-tree"});
  return ran && *ran == "true";
}

bool resolve_checkpoint(const std::string& cwd, const std::string& ref) {
  return run_checkpoint_git(kOpResolve, cwd, {"rev-parse", "--verify", "--quiet", "--end-of-options", commit_of(ref)})
      .has_value();
}

std::expected<std::string, CheckpointGitError> capture_checkpoint(const std::string& cwd, const std::string& ref) {
  auto common = run_checkpoint_git(kOpCapture, cwd, {"rev-parse", "--git-common-dir"});
  if (!common) return std::unexpected(std::move(common.error()));
  std::filesystem::path common_dir(*common);
  if (common_dir.is_relative()) common_dir = std::filesystem::path(cwd) / common_dir;
  const std::filesystem::path index =
      common_dir / ("kavricode-checkpoint-" + support::new_uuid_v4(support::UuidForm::simple) + ".index");
  const GitEnv index_env = {{"GIT_INDEX_FILE", index.string()}};

  auto steps = [&]() -> std::expected<std::string, CheckpointGitError> {
    // A repository without commits has no HEAD tree: the temporary index then starts empty.
    if (resolve_checkpoint(cwd, "HEAD")) {
      if (auto read = run_checkpoint_git(kOpCapture, cwd, {"read-tree", "HEAD"}, index_env); !read)
        return std::unexpected(std::move(read.error()));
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

std::string renamed_path(std::string_view path) {
  constexpr std::string_view kArrow = " => ";
  const std::size_t arrow = path.find(kArrow);
  if (arrow == std::string_view::npos) return std::string(path);
  const std::size_t open = path.rfind('{', arrow);
  const std::size_t close = path.find('}', arrow + kArrow.size());
  if (open == std::string_view::npos || close == std::string_view::npos)
    return std::string(path.substr(arrow + kArrow.size()));
  const std::string_view prefix = path.substr(0, open);
  const std::string_view renamed = path.substr(arrow + kArrow.size(), close - arrow - kArrow.size());
  std::string_view suffix = path.substr(close + 1);
  std::string out(prefix);
  if (renamed.empty()) {
    // "src/{lib => }/x.md": the two slashes that meet become one.
    if (!out.empty() && out.back() == '/' && !suffix.empty() && suffix.front() == '/') suffix.remove_prefix(1);
  } else {
    out += renamed;
  }
  out += suffix;
  return out;
}

std::vector<CheckpointFile> read_checkpoint_files(std::string_view numstat, std::string_view name_status) {
  std::map<std::string, std::string, std::less<>> kinds;
  for (std::string_view line : output_lines(name_status)) {
    const auto fields = split_tabs(line);
    const std::string path = fields.size() > 1 ? std::string(fields.back()) : std::string();
    kinds[path] = kind_of_status(fields.front());
  }
  std::vector<CheckpointFile> files;
  for (std::string_view line : output_lines(numstat)) {
    const std::size_t first = line.find('\t');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find('\t', first + 1);
    if (second == std::string_view::npos) continue;
    CheckpointFile file;
    file.additions = workspace::read_git_count(line.substr(0, first)).value_or(0);
    file.deletions = workspace::read_git_count(line.substr(first + 1, second - first - 1)).value_or(0);
    file.path = renamed_path(line.substr(second + 1));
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
  auto numstat =
      run_checkpoint_git(kOpDiff, cwd, {"diff", "--numstat", "-M", "--end-of-options", from_ref, to_ref, "--"});
  if (!numstat) return std::unexpected(std::move(numstat.error()));
  auto name_status =
      run_checkpoint_git(kOpDiff, cwd, {"diff", "--name-status", "-M", "--end-of-options", from_ref, to_ref, "--"});
  if (!name_status) return std::unexpected(std::move(name_status.error()));
  return read_checkpoint_files(*numstat, *name_status);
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
