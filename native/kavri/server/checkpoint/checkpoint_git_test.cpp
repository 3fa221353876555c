/*
 * Exercises checkpoint capture, diff, restore and delete against real repositories built in a
 * sandbox, and checks the results by asking git itself rather than the code under test. The first
 * two tests need no repository: they pin the ref name format and the parsing of git's diff output.
 * The others share a fixture and mostly follow one path: set up files and commits, capture under a
 * ref, change the tree, then capture, diff or restore and read the outcome back through the shell.
 * Two tests also count git runs, so an extra git command in the lookup or the turn capture breaks
 * them.
 */
#include "kavri/server/checkpoint/checkpoint_git.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kavri/server/workspace/git_run_counter_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::server::checkpoint {
namespace {

using workspace::testing::GitSandbox;

// Base64 without padding turns each full 3 bytes into 4 characters, a last single byte into 2 and
// a last pair into 3. So "abc" gives "YWJj", while "a" gives "YQ" where padded output would be
// "YQ==".
TEST(CheckpointRefName, EncodesTheThreadIdAsUnpaddedBase64Url) {
  EXPECT_EQ(checkpoint_ref_name("abc", 2), "refs/kavricode/checkpoints/YWJj/turn/2");
  EXPECT_EQ(checkpoint_ref_name("abc", 0), "refs/kavricode/checkpoints/YWJj/turn/0");
  struct Case {
    std::string id;
    std::string encoded;
  };
  // The case "\xfb\xff" is 16 bits, cut into 111110, 111111 and 1111 filled up with two zero bits:
  // values 62, 63 and 60, hence "-", "_" and "8". A "/" from the standard alphabet would split the
  // ref into one more path level.
  const std::vector<Case> cases = {
      {"a", "YQ"},
      {"ab", "YWI"},
      {"abc", "YWJj"},
      {"thread-1", "dGhyZWFkLTE"},
      {"\xfb\xff", "-_8"},  // the URL-safe characters in place of "+" and "/"
      {"f\xc3\xa9?>", "ZsOpPz4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64url_unpadded(c.id), c.encoded) << c.id;
    const std::string ref = checkpoint_ref_name(c.id, 12);
    EXPECT_EQ(ref, "refs/kavricode/checkpoints/" + c.encoded + "/turn/12");
    EXPECT_EQ(ref.find('='), std::string::npos);
  }
}

// The two halves are joined by path: a raw record gives the kind, the numstat record for the same
// path gives the counts. A rename's numstat record has an empty path field, and its old and new
// paths follow as two separate NUL-ended strings. The "garbage" record must be skipped without
// losing gone.txt after it.
TEST(CheckpointFiles, ReadsRawAndNumstatRecordsTogether) {
  using namespace std::string_literals;
  // As `git diff --raw --numstat -z -M` prints them: every raw record, then every numstat record.
  const std::string listed =
      ":100644 100644 1111111 2222222 M\0z.txt\0"
      ":100644 100644 3333333 4444444 M\0img.png\0"
      ":100644 100644 5555555 5555555 R100\0src/a.md\0src/b.md\0"
      ":000000 100644 0000000 6666666 A\0new file \xc3\xa9.txt\0"
      ":100644 000000 7777777 0000000 D\0gone.txt\0"
      "3\t1\tz.txt\0"
      "-\t-\timg.png\0"
      "0\t0\t\0src/a.md\0src/b.md\0"
      "+2\tx\tnew file \xc3\xa9.txt\0"
      "garbage\0"
      "0\t4\tgone.txt\0"s;
  // The order is by path, not the input order, and a rename is listed under its new path. Counts
  // that are not plain numbers become 0: "-" for the binary img.png and "x" for the new file,
  // whose "+2" still reads as 2.
  const std::vector<CheckpointFile> expected = {
      {.path = "gone.txt", .kind = "deleted", .additions = 0, .deletions = 4},
      {.path = "img.png", .kind = "modified", .additions = 0, .deletions = 0},
      {.path = "new file \xc3\xa9.txt", .kind = "added", .additions = 2, .deletions = 0},
      {.path = "src/b.md", .kind = "renamed", .additions = 0, .deletions = 0},
      {.path = "z.txt", .kind = "modified", .additions = 3, .deletions = 1},
  };
  EXPECT_EQ(read_checkpoint_files(listed), expected);
  // Empty output means no changes, not an error. In the cut-short input below, the literal is
  // split after its first NUL because "\0" directly followed by the digit 0 would be read as one
  // octal escape.
  EXPECT_TRUE(read_checkpoint_files("").empty());
  // Cut short after a rename's first path: what is whole is kept.
  EXPECT_EQ(read_checkpoint_files("3\t1\tz.txt\0" "0\t0\t\0src/a.md"s).size(), 1u);
}

// GoogleTest builds a new fixture object for each test, so no repository or ref carries over from
// one test to the next. Names passed to the helpers are relative to the sandbox.
class CheckpointGitTest : public ::testing::Test {
 protected:
  std::string dir(const std::string& name) const { return git_.path(name).string(); }
  std::string sh_out(const std::string& cwd, const std::string& command) const { return git_.out(cwd, command); }

  GitSandbox git_;
};

// The sandbox must not itself lie inside a work tree, since git searches the parent folders and
// would then find a repository for "plain" too.
TEST_F(CheckpointGitTest, DetectsWorkTreesOnly) {
  git_.repo_with_commit("repo");
  std::filesystem::create_directories(git_.path() / "plain");
  git_.sh("", "git init -q --bare bare.git");
  EXPECT_TRUE(detect_checkpoint_repo(dir("repo")));
  EXPECT_FALSE(detect_checkpoint_repo(dir("plain")));
  EXPECT_FALSE(detect_checkpoint_repo(dir("bare.git")));  // git answers "false"
  EXPECT_FALSE(detect_checkpoint_repo(dir("missing")));
}

// Puts one file in each state a capture has to tell apart: changed but not staged, staged,
// untracked and ignored.
TEST_F(CheckpointGitTest, CaptureLeavesTheUsersIndexBranchAndHeadAlone) {
  git_.repo_with_commit("repo");
  git_.write("repo/a.txt", "one\nchanged\n");
  git_.write("repo/staged.txt", "staged\n");
  git_.sh("repo", "git add staged.txt");
  git_.write("repo/new.txt", "new\n");
  git_.write("repo/.gitignore", "ignored.log\n");
  git_.write("repo/ignored.log", "noise\n");
  // These three are read before the capture and compared afterwards. The stage listing holds each
  // entry's mode and blob id, so even a changed file added to the user's index by mistake would
  // show.
  const std::string status = sh_out("repo", "git status --porcelain");
  const std::string head = sh_out("repo", "git rev-parse HEAD");
  const std::string index = sh_out("repo", "git ls-files --stage");

  const std::string ref = checkpoint_ref_name("t1", 0);
  auto commit = capture_checkpoint(dir("repo"), ref);
  ASSERT_TRUE(commit) << commit.error().display();

  EXPECT_EQ(sh_out("repo", "git status --porcelain"), status);
  EXPECT_EQ(sh_out("repo", "git rev-parse HEAD"), head);
  EXPECT_EQ(sh_out("repo", "git symbolic-ref HEAD"), "refs/heads/main");
  EXPECT_EQ(sh_out("repo", "git ls-files --stage"), index);
  EXPECT_EQ(sh_out("repo", "git rev-parse " + ref), *commit);
  // grep -c prints 0 but exits with status 1 when nothing matches, so the check rests on the
  // printed count.
  EXPECT_EQ(sh_out("repo", "git cat-file -p " + *commit + " | grep -c '^parent'"), "0");
  // Both author and committer must be the checkpoint identity; setting only the author would leave
  // the user's own name as committer.
  EXPECT_EQ(sh_out("repo", "git log -1 --format='%an <%ae>|%cn <%ce>|%B' " + ref),
            "KavriCode <checkpoints@kavricode.invalid>|KavriCode <checkpoints@kavricode.invalid>|"
            "kavricode checkpoint ref=" + ref);
  EXPECT_EQ(sh_out("repo", "git ls-tree -r --name-only " + ref),
            ".gitignore\na.txt\nnew.txt\nstaged.txt");  // ignored files stay out
  EXPECT_EQ(sh_out("repo", "git show " + ref + ":a.txt"), "one\nchanged");
  EXPECT_EQ(sh_out("repo", "ls .git | grep -c kavricode-checkpoint"), "0");  // the temporary index is gone
  EXPECT_TRUE(resolve_checkpoint(dir("repo"), ref));
  // Turn 1 was never captured, and a ref that does not exist gives plain false.
  EXPECT_FALSE(resolve_checkpoint(dir("repo"), checkpoint_ref_name("t1", 1)));
}

TEST_F(CheckpointGitTest, DiffsAndRestoresBetweenTwoCheckpoints) {
  git_.repo_with_commit("repo");
  git_.write("repo/src/a.md", "alpha\nbeta\ngamma\ndelta\n");
  git_.write("repo/keep.txt", "1\n2\n");
  git_.write("repo/drop.txt", "bye\n");
  git_.sh("repo", "git add -A && git commit -q -m base");
  // The tree is clean right after the commit, so this first checkpoint has the same content as
  // HEAD. The status check after the restore depends on that.
  const std::string from = checkpoint_ref_name("t", 0);
  const std::string to = checkpoint_ref_name("t", 1);
  ASSERT_TRUE(capture_checkpoint(dir("repo"), from));

  // These two changes are staged while the writes below are not; the second checkpoint must hold
  // both kinds.
  git_.sh("repo", "git mv src/a.md src/b.md && git rm -q drop.txt");
  git_.write("repo/keep.txt", "1\ntwo\n3\n");
  // The length is needed because the data starts with a NUL, and a string built from the bare
  // literal would be empty. That NUL also makes git treat the file as binary, so its line counts
  // come out as 0.
  git_.write("repo/blob.bin", std::string("\0\1\2\3", 4));
  git_.write("repo/untracked/new.txt", "fresh\n");
  git_.write("repo/caf\xc3\xa9 menu.txt", "espresso\n");
  ASSERT_TRUE(capture_checkpoint(dir("repo"), to));

  auto files = diff_checkpoint_files(dir("repo"), from, to);
  ASSERT_TRUE(files) << files.error().display();
  // In keep.txt the line "2" gives way to "two" and "3", hence 2 additions and 1 deletion. The
  // moved file has unchanged content, so it is one rename with no counted lines instead of a
  // delete and an add.
  const std::vector<CheckpointFile> expected = {
      {.path = "blob.bin", .kind = "added", .additions = 0, .deletions = 0},
      {.path = "caf\xc3\xa9 menu.txt", .kind = "added", .additions = 1, .deletions = 0},
      {.path = "drop.txt", .kind = "deleted", .additions = 0, .deletions = 1},
      {.path = "keep.txt", .kind = "modified", .additions = 2, .deletions = 1},
      {.path = "src/b.md", .kind = "renamed", .additions = 0, .deletions = 0},
      {.path = "untracked/new.txt", .kind = "added", .additions = 1, .deletions = 0},
  };
  EXPECT_EQ(*files, expected);
  // Comparing a checkpoint with itself succeeds with an empty list.
  auto same = diff_checkpoint_files(dir("repo"), to, to);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty());

  auto patch = diff_checkpoint_patch(dir("repo"), from, to, false);
  ASSERT_TRUE(patch);
  EXPECT_NE(patch->find("+two"), std::string::npos);

  ASSERT_TRUE(restore_checkpoint(dir("repo"), from));
  EXPECT_EQ(sh_out("repo", "git status --porcelain"), "");  // the baseline equals HEAD here
  // Both removed files are back: 1 line of drop.txt and 4 of src/a.md make 5.
  EXPECT_EQ(sh_out("repo", "cat drop.txt src/a.md | wc -l"), "5");
  // Restoring must also remove what the checkpoint lacks, including the folder that held only a
  // new file.
  EXPECT_FALSE(std::filesystem::exists(git_.path("repo") / "untracked"));
  EXPECT_FALSE(std::filesystem::exists(git_.path("repo") / "src/b.md"));

  // Goes forward again to files the first restore deleted. This works because the second
  // checkpoint's commit keeps their content on its own, whatever the work tree holds.
  ASSERT_TRUE(restore_checkpoint(dir("repo"), to));
  EXPECT_EQ(sh_out("repo", "cat keep.txt untracked/new.txt"), "1\ntwo\n3\nfresh");
  EXPECT_EQ(sh_out("repo", "cat 'caf\xc3\xa9 menu.txt'"), "espresso");
  // Restored changes show as unstaged: the user's index equals HEAD.
  EXPECT_EQ(sh_out("repo", "git diff --cached --name-only"), "");
}

TEST_F(CheckpointGitTest, CaptureSeesAChangeTheFilesTimesCannotShow) {
  // A file changed without a change of size or times, in the very instant git last wrote the index: git tells
  // it apart by reading the file, since the index is no older than the times it recorded. The capture's
  // copy of the index must keep that instant, or git would trust the times and keep the old content.
  git_.repo_with_commit("repo");
  // File and index get the same modification time, which is what makes git doubt the entry and
  // read the file. core.trustctime is off because touch cannot set the change time, which would
  // otherwise give the edit away.
  git_.sh("repo", "git config core.trustctime false && printf aaaa > x.txt && touch -d @1700000000.5 x.txt && "
                  "git add x.txt && git commit -q -m x && touch -d @1700000000.5 .git/index");
  // "bbbb" is 4 bytes like "aaaa" and the time is set back, so size and time both match the index
  // entry.
  git_.sh("repo", "printf bbbb > x.txt && touch -d @1700000000.5 x.txt");
  // Guards the setup: if git itself did not see the change here, the capture check below would
  // prove nothing.
  EXPECT_EQ(sh_out("repo", "git status --porcelain"), " M x.txt");  // what the user's git sees
  const std::string ref = checkpoint_ref_name("r", 0);
  ASSERT_TRUE(capture_checkpoint(dir("repo"), ref));
  EXPECT_EQ(sh_out("repo", "git show " + ref + ":x.txt"), "bbbb");
}

TEST_F(CheckpointGitTest, MissingRefsFailWithTheirLabel) {
  git_.repo_with_commit("repo");
  const std::string missing = checkpoint_ref_name("t", 7);
  auto restored = restore_checkpoint(dir("repo"), missing);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().operation, "checkpoint.restore");
  EXPECT_EQ(restored.error().detail, "");  // --quiet: git says nothing
  // The restore looks the ref up before it touches any file, so a missing checkpoint stops it at
  // this command. The ^{commit} suffix accepts only something that leads to a commit, and
  // --end-of-options keeps a ref from being read as an option.
  EXPECT_EQ(restored.error().command, "git rev-parse --verify --quiet --end-of-options " + missing + "^{commit}");
  // The diff makes no such lookup first; git's own complaint about the revision becomes the
  // detail.
  auto patch = diff_checkpoint_patch(dir("repo"), missing, missing, false);
  ASSERT_FALSE(patch);
  EXPECT_EQ(patch.error().operation, "checkpoint.diff");
  EXPECT_NE(patch.error().detail.find("bad revision"), std::string::npos) << patch.error().detail;
  // Here the folder does not exist, so the failure must still carry the capture label and some
  // text to show.
  auto captured = capture_checkpoint(dir("missing"), missing);
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().operation, "checkpoint.capture");
  EXPECT_FALSE(captured.error().detail.empty());
}

TEST_F(CheckpointGitTest, ProjectInASubFolderKeepsTheRestOfTheRepository) {
  git_.repo_with_commit("repo");
  git_.write("repo/app/main.c", "int main;\n");
  git_.sh("repo", "git add -A && git commit -q -m app");
  const std::string app = dir("repo/app");
  const std::string base = checkpoint_ref_name("s", 0);
  ASSERT_TRUE(capture_checkpoint(app, base));
  git_.write("repo/app/main.c", "int main(void);\n");
  git_.write("repo/app/extra.c", "x\n");
  git_.write("repo/a.txt", "outside change\n");  // outside the project: stays out of the checkpoint
  git_.write("repo/outside-new.txt", "n\n");
  const std::string next = checkpoint_ref_name("s", 1);
  ASSERT_TRUE(capture_checkpoint(app, next));
  // a.txt reads "changed" on disk but lies outside app, so the checkpoint holds HEAD's "one", and
  // the untracked outside-new.txt is absent from the listing.
  EXPECT_EQ(sh_out("repo", "git show " + next + ":a.txt"), "one");
  EXPECT_EQ(sh_out("repo", "git ls-tree -r --name-only " + next), "a.txt\napp/extra.c\napp/main.c");

  ASSERT_TRUE(restore_checkpoint(app, base));
  EXPECT_EQ(sh_out("repo", "cat app/main.c"), "int main;");
  EXPECT_FALSE(std::filesystem::exists(git_.path("repo/app/extra.c")));
  // Restore, clean and reset act only below the project.
  EXPECT_EQ(sh_out("repo", "cat a.txt outside-new.txt"), "outside change\nn");
}

// With no commit there is no HEAD tree to build on, and a newly initialised repository has no
// index file to copy either. Capture, diff and restore must all work regardless.
TEST_F(CheckpointGitTest, RepositoryWithoutCommits) {
  git_.sh("", "git init -q -b main fresh");
  git_.write("fresh/one.txt", "1\n");
  const std::string base = checkpoint_ref_name("n", 0);
  ASSERT_TRUE(capture_checkpoint(dir("fresh"), base));
  EXPECT_EQ(sh_out("fresh", "git ls-tree -r --name-only " + base), "one.txt");
  // The file is in the checkpoint yet still untracked for the user.
  EXPECT_EQ(sh_out("fresh", "git status --porcelain"), "?? one.txt");
  git_.write("fresh/two.txt", "2\n");
  const std::string next = checkpoint_ref_name("n", 1);
  ASSERT_TRUE(capture_checkpoint(dir("fresh"), next));
  auto files = diff_checkpoint_files(dir("fresh"), base, next);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].path, "two.txt");
  EXPECT_EQ((*files)[0].kind, "added");
  // The restore normally leaves the index equal to HEAD; on a branch without commits it has to
  // succeed with no HEAD to match.
  auto restored = restore_checkpoint(dir("fresh"), base);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_TRUE(std::filesystem::exists(git_.path("fresh/one.txt")));
  EXPECT_FALSE(std::filesystem::exists(git_.path("fresh/two.txt")));
}

TEST_F(CheckpointGitTest, LocatingRunsGitAgainOnlyWhenTheWorkTreeOrItsHeadChanged) {
  git_.sh("", "git init -q -b main repo");
  git_.write("repo/sub/x.txt", "x\n");
  workspace::testing::GitRunCounter counter(git_.path());
  using Names = std::vector<std::string>;
  struct Step {
    std::string change;  // a shell command in the repository; empty: nothing changes
    std::string folder;
    bool has_head;
    bool at_top;
    bool runs_git;
  };
  // The steps run in order on one repository, each building on the state the last one left.
  // Packing the refs keeps has_head true but still costs a run, because the branch moves from its
  // own file into packed-refs. The last step makes sub the top of the work tree, so at_top turns
  // true for a folder where it was false before.
  const std::vector<Step> steps = {
      {"", "repo", false, true, true},
      {"", "repo", false, true, false},
      {"", "repo/sub", false, false, true},
      {"git add -A && git commit -q -m first", "repo", true, true, true},  // the branch's first commit
      {"", "repo", true, true, false},
      {"git checkout -q --orphan other", "repo", false, true, true},       // HEAD names a branch without commits
      {"git checkout -q main", "repo", true, true, true},
      {"git pack-refs --all", "repo", true, true, true},
      {"git update-ref -d refs/heads/main", "repo", false, true, true},   // the packed branch is gone
      {"git config core.worktree \"$PWD/sub\"", "repo/sub", false, true, true},
  };
  for (const Step& step : steps) {
    if (!step.change.empty()) git_.sh("repo", step.change);
    // Empties the counter so that only the lookup below is counted for this step.
    counter.take();
    auto repo = locate_checkpoint_repo(dir(step.folder));
    ASSERT_TRUE(repo) << step.change;
    EXPECT_EQ(repo->has_head, step.has_head) << step.change;
    EXPECT_EQ(repo->at_top, step.at_top) << step.change;
    EXPECT_EQ(counter.take_commands(), step.runs_git ? Names{"rev-parse"} : Names{}) << step.change;
    // git may print the index path relative to the folder, so both sides are made absolute. Both
    // also accept a path that does not exist yet, as the index does not before the first git add.
    EXPECT_EQ(std::filesystem::weakly_canonical(repo->index).string(),
              git_.out(step.folder, "realpath -m $(git rev-parse --git-path index)"))
        << step.change;
  }
  EXPECT_FALSE(locate_checkpoint_repo(dir("missing")));
}

TEST_F(CheckpointGitTest, TurnCaptureListsTheTurnsFilesWithItsCommit) {
  git_.repo_with_commit("repo");
  git_.write("repo/src/a.md", "alpha\nbeta\ngamma\n");
  git_.write("repo/keep.txt", "1\n2\n");
  git_.sh("repo", "git add -A && git commit -q -m base");
  const std::string from = checkpoint_ref_name("c", 0);
  ASSERT_TRUE(capture_checkpoint(dir("repo"), from));
  git_.sh("repo", "git mv src/a.md src/b.md && rm keep.txt");
  git_.write("repo/new.txt", "n\n");
  // Located before the counter starts, so the lookup's rev-parse is not among the runs counted
  // below.
  auto repo = locate_checkpoint_repo(dir("repo"));
  ASSERT_TRUE(repo);

  workspace::testing::GitRunCounter counter(git_.path());
  const std::string to = checkpoint_ref_name("c", 1);
  auto turn = capture_turn_checkpoint(dir("repo"), *repo, to, from);
  ASSERT_TRUE(turn) << turn.error().display();
  // No run reads the filter drivers: the diff compares two stored trees.
  auto commands = counter.take_commands();
  // The diff runs while the commit and ref are being written, so the order of the commands is not
  // fixed.
  std::sort(commands.begin(), commands.end());
  // There is no read-tree because the folder is the top of its work tree and the copied index is
  // used as it is.
  EXPECT_EQ(commands, (std::vector<std::string>{"add", "commit-tree", "diff", "update-ref", "write-tree"}));
  EXPECT_EQ(sh_out("repo", "git rev-parse " + to), turn->commit);
  ASSERT_TRUE(turn->files) << turn->files.error().display();
  const std::vector<CheckpointFile> expected = {
      {.path = "keep.txt", .kind = "deleted", .additions = 0, .deletions = 2},
      {.path = "new.txt", .kind = "added", .additions = 1, .deletions = 0},
      {.path = "src/b.md", .kind = "renamed", .additions = 0, .deletions = 0},
  };
  EXPECT_EQ(*turn->files, expected);
  // The list made from the new tree must equal the one a later diff of the two refs gives.
  EXPECT_EQ(diff_checkpoint_files(dir("repo"), from, to), turn->files);

  // A missing baseline fails the list only.
  const std::string later = checkpoint_ref_name("c", 2);
  // Turn 9 was never captured. The commit and its ref must still be written, with the error held
  // in files alone, so callers have to check both results.
  auto orphan = capture_turn_checkpoint(dir("repo"), *repo, later, checkpoint_ref_name("c", 9));
  ASSERT_TRUE(orphan) << orphan.error().display();
  EXPECT_EQ(sh_out("repo", "git rev-parse " + later), orphan->commit);
  ASSERT_FALSE(orphan->files);
  EXPECT_EQ(orphan->files.error().operation, "checkpoint.diff");
  EXPECT_EQ(sh_out("repo", "ls .git | grep -c kavricode-checkpoint"), "0");
}

TEST_F(CheckpointGitTest, DeletesRefsIgnoringMissingOnes) {
  git_.repo_with_commit("repo");
  ASSERT_TRUE(capture_checkpoint(dir("repo"), checkpoint_ref_name("d", 0)));
  ASSERT_TRUE(capture_checkpoint(dir("repo"), checkpoint_ref_name("d", 2)));
  // The missing turn 1 sits between two existing refs, so stopping at the first failure would
  // leave turn 2 behind.
  delete_checkpoint_refs(dir("repo"), {checkpoint_ref_name("d", 0), checkpoint_ref_name("d", 1),
                                       checkpoint_ref_name("d", 2)});
  EXPECT_EQ(sh_out("repo", "git for-each-ref refs/kavricode"), "");
  delete_checkpoint_refs(dir("plain-missing"), {checkpoint_ref_name("d", 0)});  // no failure comes out
}

}  // namespace
}  // namespace kavri::server::checkpoint
