/*
 * Tests the ref operations against real repositories that GitSandbox builds, with git itself doing
 * the work. Shell commands set up a state such as a detached HEAD or a diverged branch; the
 * function under test runs; then the JSON text, the error fields or a separate git query shows
 * what changed. Where a remote is needed, commits pushed from seed make origin newer than clone,
 * so the clone's remote-tracking ref tells whether a fetch took place.
 */
#include "kavri/server/workspace/git_refs.hpp"

#include <gtest/gtest.h>

#include "kavri/server/workspace/default_branch.hpp"
#include "kavri/server/workspace/git_run_counter_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::server::workspace {
namespace {

using support::to_json_text;
using testing::GitSandbox;

TEST(GitRefs, DefaultBranchFollowsOriginHeadThenMainThenMaster) {
  GitSandbox box;
  box.clone_with_origin("clone");
  const std::string clone = box.path("clone").string();
  EXPECT_EQ(default_branch_name(clone), "main");
  // Points origin/HEAD at develop while main still exists, which shows that the remote's choice
  // comes first.
  box.sh("clone", "git branch develop && git update-ref refs/remotes/origin/develop HEAD && "
                  "git symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/develop");
  EXPECT_EQ(default_branch_name(clone), "develop");

  box.sh("", "git init -q -b master old && cd old && git commit -q --allow-empty -m one");
  EXPECT_EQ(default_branch_name(box.path("old").string()), "master");
  box.sh("", "git init -q -b main empty");
  {
    // Lives only in this block: its destructor puts PATH back, so the later git runs go uncounted.
    testing::GitRunCounter counter(box.path());
    EXPECT_EQ(default_branch_name(box.path("empty").string()), std::nullopt);
    EXPECT_EQ(counter.take_commands(), std::vector<std::string>{"for-each-ref"});  // one run, found or not
  }
  EXPECT_EQ(current_branch_name(box.path("empty").string()), "main");  // unborn, still named
  EXPECT_TRUE(is_git_work_tree(box.path("empty").string()));
  EXPECT_FALSE(is_git_work_tree(box.path("empty").string() + "/.git"));
  EXPECT_FALSE(is_git_work_tree(box.path().string() + "/missing"));
}

TEST(GitRefs, AWorkTreeIsOnlyWhereGitFoundTheRepository) {
  GitSandbox box;
  box.repo_with_commit("mono");
  box.write("mono/pkg/app.ts", "x\n");
  // A linked work tree holds a .git file that points to mono, and that entry has to count as much
  // as a folder.
  box.sh("mono", "git worktree add -q ../linked");
  box.repo_with_commit("above");
  box.repo_with_commit("root");
  box.repo_with_commit("far");
  // The repository far names this folder as its work tree; it holds no .git and so is itself one
  // of the false cases.
  std::filesystem::create_directories(box.path("elsewhere"));
  // A relative work tree counts from the git folder.
  box.sh("above", "git config core.worktree ../..");
  box.sh("root", "git config core.worktree /");
  // Seen from far/.git, ../../elsewhere is the sandbox's own elsewhere folder, so git reports a
  // top that is not far.
  box.sh("far", "git config core.worktree ../../elsewhere");
  box.sh("", "git init -q sub && cd sub && git config core.worktree \"$PWD\"");  // naming its own folder is fine
  struct Case {
    const char* folder;
    bool work_tree;
  };
  const Case cases[] = {
      {"mono", true}, {"mono/pkg", true}, {"linked", true}, {"sub", true},
      {"above", false}, {"root", false}, {"far", false}, {"elsewhere", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_git_work_tree(box.path(c.folder).string()), c.work_tree) << c.folder;
}

TEST(GitRefs, SwitchCreatesATrackingBranchForARemoteOneAndSwitchesToAnExistingOne) {
  GitSandbox box;
  box.clone_with_origin("clone");
  // The branch exists only in seed and at the origin until the clone fetches it; then the clone
  // has origin/feature/x and no local feature/x.
  box.sh("seed", "git switch -q -c feature/x && git commit -q --allow-empty -m x && git push -q origin feature/x");
  box.sh("clone", "git fetch -q");
  const std::string clone = box.path("clone").string();

  auto switched = switch_ref(clone, "origin/feature/x");
  ASSERT_TRUE(switched) << switched.error().display();
  EXPECT_EQ(to_json_text(*switched), R"({"refName":"feature/x"})");
  EXPECT_EQ(box.out("clone", "git rev-parse --abbrev-ref feature/x@{u}"), "origin/feature/x");

  ASSERT_TRUE(switch_ref(clone, "main"));
  auto again = switch_ref(clone, "origin/feature/x");  // the local branch exists now
  ASSERT_TRUE(again);
  EXPECT_EQ(to_json_text(*again), R"({"refName":"feature/x"})");

  // No local branch has this name, so the creating command is chosen, and git finds nothing to
  // start from. The error keeps the full command, with the name once as the new branch and once as
  // its start point.
  auto missing = switch_ref(clone, "feature/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().operation, "GitVcsDriver.switchRef");
  EXPECT_EQ(missing.error().command, "git switch --track -c feature/none --end-of-options feature/none");
}

TEST(GitRefs, CreateRefSwitchesOnlyWhenAsked) {
  GitSandbox box;
  box.repo_with_commit("r");
  const std::string repo = box.path("r").string();
  auto made = create_ref(repo, "topic", false);
  ASSERT_TRUE(made);
  EXPECT_EQ(to_json_text(*made), R"({"refName":"topic"})");
  // A plain create leaves HEAD where it was.
  EXPECT_EQ(current_branch_name(repo), "main");
  ASSERT_TRUE(create_ref(repo, "other", true));
  EXPECT_EQ(current_branch_name(repo), "other");
  auto twice = create_ref(repo, "topic", false);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().display(), "GitVcsDriver.createRef: fatal: a branch named 'topic' already exists");
}

TEST(GitRefs, InitCreatesMissingParentsAndReportsAFolderItCannotMake) {
  GitSandbox box;
  const std::string nested = box.path().string() + "/a/b/c";
  ASSERT_TRUE(init_repository(nested));
  EXPECT_EQ(current_branch_name(nested), "main");

  // A plain file stands where a folder is needed, so the failure comes before git init could run.
  box.write("file", "x");
  const std::string blocked = box.path().string() + "/file/sub";
  auto failed = init_repository(blocked);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().operation, "GitVcsDriver.init");
  EXPECT_EQ(failed.error().command, "mkdir");
  EXPECT_EQ(failed.error().cwd, blocked);
  EXPECT_FALSE(failed.error().detail.empty());
}

TEST(GitRefs, PullSkipsWithoutUpstreamFetchesWhenUpToDateAndFastForwardsWhenBehind) {
  GitSandbox box;
  box.clone_with_origin("clone");
  const std::string clone = box.path("clone").string();
  box.sh("seed", "echo two >> a.txt && git commit -q -am two && git push -q origin main");
  // The origin already has "two" but the clone has not fetched it, so this hash would change with
  // a fetch.
  const std::string before = box.out("clone", "git rev-parse refs/remotes/origin/main");

  // Without an upstream nothing is fetched.
  box.sh("clone", "git switch -q -c lonely");
  auto lonely = pull_upstream(clone);
  ASSERT_TRUE(lonely);
  EXPECT_EQ(to_json_text(*lonely), R"({"refName":"lonely","status":"skipped_up_to_date","upstreamRef":null})");
  EXPECT_EQ(box.out("clone", "git rev-parse refs/remotes/origin/main"), before);

  box.sh("clone", "git switch -q main");
  auto pulled = pull_upstream(clone);
  ASSERT_TRUE(pulled) << pulled.error().display();
  EXPECT_EQ(to_json_text(*pulled), R"({"refName":"main","status":"pulled","upstreamRef":"origin/main"})");
  EXPECT_EQ(box.out("clone", "git log -1 --format=%s"), "two");
  // HEAD now equals its upstream: the count is 0 and the preset status stays.
  auto current = pull_upstream(clone);
  ASSERT_TRUE(current);
  EXPECT_EQ(to_json_text(*current), R"({"refName":"main","status":"skipped_up_to_date","upstreamRef":"origin/main"})");

  // Diverged: the fast-forward fails, the fetch stays.
  box.sh("seed", "echo three >> a.txt && git commit -q -am three && git push -q origin main");
  // Each side now has a commit the other lacks. The clone is behind by 1, so the pull is tried,
  // and --ff-only refuses to merge.
  box.sh("clone", "echo local >> a.txt && git commit -q -am local");
  auto diverged = pull_upstream(clone);
  ASSERT_FALSE(diverged);
  EXPECT_EQ(diverged.error().operation, "GitVcsDriver.pull");
  EXPECT_EQ(diverged.error().command, "git pull --ff-only");
  // The tracking ref moved although the pull failed, because the fetch is a run of its own.
  EXPECT_EQ(box.out("clone", "git log -1 --format=%s refs/remotes/origin/main"), "three");
}

TEST(GitRefs, PullOnADetachedHeadNamesTheBranchLookup) {
  GitSandbox box;
  box.repo_with_commit("r");
  box.sh("r", "git checkout -q --detach");
  const std::string repo = box.path("r").string();
  auto failed = pull_upstream(repo);
  ASSERT_FALSE(failed);
  const RpcError rpc = git_command_error_to_rpc_error(failed.error());
  // With --quiet git prints nothing on a detached HEAD, so the detail is empty and the message
  // ends after the colon and blank.
  EXPECT_EQ(rpc.message, "GitVcsDriver.pull: ");
  EXPECT_EQ(to_json_text(*rpc.details), R"({"command":"git symbolic-ref --quiet --short HEAD","cwd":)" +
                                            to_json_text(repo) + R"(,"detail":"","operation":"GitVcsDriver.pull"})");
}

TEST(GitRefs, ClientRefNamesThatReadAsOptionsOrThatGitRefusesAreInvalidParams) {
  GitSandbox box;
  box.repo_with_commit("r");
  const std::string repo = box.path("r").string();
  for (const std::string good : {"main", "feature/login", "origin/main", "release/2.0"})
    EXPECT_TRUE(check_client_ref_name(repo, "refName", good)) << good;
  // The first two are refused for the leading dash, before git runs. The others fail in git
  // check-ref-format; @{-1} means the previously checked-out branch, and this fresh repository has
  // none.
  for (const std::string bad : {"--output=x", "-b", "a..b", "with space", "HEAD", "x.lock", "@{-1"}) {
    auto refused = check_client_ref_name(repo, "newRefName", bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(),
              (RpcError{RpcErrorCode::invalid_params, "newRefName is not a valid ref name", std::nullopt}));
  }
}

}  // namespace
}  // namespace kavri::server::workspace
