// Turn checkpoints: snapshots of a thread's workspace stored as parentless git commits under hidden refs
// ("refs/kavricode/checkpoints/<base64url thread id>/turn/<n>"). Capturing builds the commit in a temporary
// index of its own, so the user's index, branches and HEAD are never touched.
//
// Every operation runs git in the workspace folder and blocks: callers run them on the child-process pool.
// Checkpoint runs have their own runner, since they need environment variables of their own (the temporary
// index, the checkpoint author) that the git driver's runner deliberately strips. Like the driver's lookups,
// they never run the repository's hooks or filesystem monitor and never prompt.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/methods/base64.hpp"
#include "kavri/server/workspace/git_runner.hpp"

namespace kavri::server::checkpoint {

// One failed checkpoint git run: `operation` is one of the labels below, `command` is "git" and the
// arguments, `cwd` the folder, `detail` git's trimmed standard error (or the system's text when git could
// not be started).
using CheckpointGitError = workspace::GitCommandError;

inline constexpr std::string_view kOpCapture = "checkpoint.capture";
inline constexpr std::string_view kOpDetect = "checkpoint.detect";
inline constexpr std::string_view kOpResolve = "checkpoint.resolve";
inline constexpr std::string_view kOpDiff = "checkpoint.diff";
inline constexpr std::string_view kOpRestore = "checkpoint.restore";
inline constexpr std::string_view kOpDelete = "checkpoint.delete";

inline constexpr std::string_view kCheckpointAuthorName = "KavriCode";
inline constexpr std::string_view kCheckpointAuthorEmail = "checkpoints@kavricode.invalid";
inline constexpr std::string_view kCheckpointMessagePrefix = "kavricode checkpoint ref=";

using CheckpointFile = contracts::OrchestrationCheckpointFile;
using GitEnv = std::vector<std::pair<std::string, std::string>>;

using methods::base64url_unpadded;

// "refs/kavricode/checkpoints/" + base64url(thread id) + "/turn/" + turn count.
std::string checkpoint_ref_name(std::string_view thread_id, std::uint64_t turn_count);
// "refs/kavricode/checkpoints/" + base64url(thread id) + "/start/" + turn count: the workspace as the turn of
// that count found it when it started. What the user changed between two turns is in it, so a turn's diff (from
// its start to its end) holds only what the turn changed.
std::string turn_start_ref_name(std::string_view thread_id, std::uint64_t turn_count);
// The ref a turn's diff starts from: its start ref when it has one, else the checkpoint of the turn before it
// (turns that started before start refs were kept). Blocking: one git run.
std::string turn_diff_base_ref(const std::string& cwd, std::string_view thread_id, std::uint64_t turn_count);
// Points `ref` at the checkpoint commit `commit`.
std::expected<void, CheckpointGitError> point_checkpoint_ref(const std::string& cwd, const std::string& ref,
                                                             const std::string& commit);

// Runs git once in `cwd` with `args` and `env` added to the inherited environment (GIT_DIR, GIT_WORK_TREE
// and GIT_INDEX_FILE of the server's own environment are dropped first). Success: standard output as UTF-8
// without trailing white space.
std::expected<std::string, CheckpointGitError> run_checkpoint_git(std::string_view operation, const std::string& cwd,
                                                                  std::vector<std::string> args, GitEnv env = {});

// Where a work tree keeps its git files: the user's index and the folder shared by all its work trees.
struct CheckpointRepo {
  std::string index;
  std::string common_dir;
  bool has_head = false;  // false on a branch without commits
  bool at_top = true;     // the folder is the top of its work tree
};

// The work tree `cwd` is in; nothing when git says `cwd` is not inside one. One git run, made again only when
// the folder, its git folder's configuration, HEAD or HEAD's branch changed since (see git_head_stamp).
std::optional<CheckpointRepo> locate_checkpoint_repo(const std::string& cwd);
// True only when git says `cwd` is inside a work tree.
bool detect_checkpoint_repo(const std::string& cwd);
// True when `ref` names a commit.
bool resolve_checkpoint(const std::string& cwd, const std::string& ref);
// Stores the working tree below `cwd` (on top of HEAD's tree) as a parentless commit under `ref`; gives the
// commit id. The temporary index starts as a copy of the user's (kept as git wrote it), so git hashes only
// the files whose size or times changed since git last looked, not the whole tree. At the top of the work
// tree that copy is taken as it is (every path lies below `cwd`, and `git add -A` makes each match the
// tree); below it, HEAD's tree is read over it first, so that the paths outside keep HEAD's content.
std::expected<std::string, CheckpointGitError> capture_checkpoint(const std::string& cwd, const std::string& ref);
std::expected<std::string, CheckpointGitError> capture_checkpoint(const std::string& cwd, const CheckpointRepo& repo,
                                                                  const std::string& ref);
// A turn's end: its checkpoint's commit id, and what changed from the turn's baseline to it.
struct TurnCapture {
  std::string commit;
  std::expected<std::vector<CheckpointFile>, CheckpointGitError> files;
};
// capture_checkpoint of `ref`, and the diff_checkpoint_files from `from_ref` to it; a missing `from_ref`
// fails the files only. The files are listed from the new tree while its commit and ref are written.
std::expected<TurnCapture, CheckpointGitError> capture_turn_checkpoint(const std::string& cwd,
                                                                       const CheckpointRepo& repo,
                                                                       const std::string& ref,
                                                                       const std::string& from_ref);
// What changed from one checkpoint to the other, sorted by path (one git run).
std::expected<std::vector<CheckpointFile>, CheckpointGitError> diff_checkpoint_files(const std::string& cwd,
                                                                                     const std::string& from_ref,
                                                                                     const std::string& to_ref);
// The unified diff between two checkpoints.
std::expected<std::string, CheckpointGitError> diff_checkpoint_patch(const std::string& cwd, const std::string& from_ref,
                                                                     const std::string& to_ref, bool ignore_whitespace);
// Makes the working tree below `cwd` equal to the checkpoint; the index ends up equal to HEAD there.
std::expected<void, CheckpointGitError> restore_checkpoint(const std::string& cwd, const std::string& ref);
// Deletes each ref in order; every failure is ignored.
void delete_checkpoint_refs(const std::string& cwd, const std::vector<std::string>& refs);

// The parsing step of diff_checkpoint_files, for tests: the output of `git diff --raw --numstat -z -M` into
// the sorted file list (kinds from the raw records, counts from the numstat ones).
std::vector<CheckpointFile> read_checkpoint_files(std::string_view raw_numstat);

}  // namespace kavri::server::checkpoint
