/*
 * Drives both pull request methods through workspace::resolve_pull_request, with real git in a
 * sandbox and a scripted gh, then checks the pure helpers without a fixture. The fake gh answers
 * from files in gh-state and logs its calls there, so a test places the answer before the call and
 * reads the log after it. Failures are checked by message and by the details object that the
 * client receives.
 */
#include "kavri/server/gitactions/pull_requests.hpp"

#include <gtest/gtest.h>

#include "kavri/server/gitactions/gitactions_test_support.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/workspace/workspace_hooks.hpp"

namespace kavri::server::gitactions {
namespace {

using support::Json;

class PullRequestLookup : public testing::GitActionFixture {
 protected:
  // Fills in the sandbox repository as `cwd` unless the test names one, and runs the coroutine to
  // its end, so a test can treat the method as a plain function.
  workspace::GitActionResult call(const std::string& method, Json params) {
    if (!params.contains("cwd")) params["cwd"] = repo_;
    return server::testing::run_coroutine(
        workspace::resolve_pull_request(state_, nullptr, method, std::move(params), workspace::built_in_git_action_bodies()));
  }
  // Pull request 42 of origin: a commit on fix-login, published as refs/pull/42/head.
  void publish_pull_request_42() {
    // The pushed ref lies outside refs/heads, which is all a normal clone tracks, so pr.txt can
    // reach the project only through the explicit fetch of the pull ref.
    box_.sh("seed", "git switch -q -c fix-login && echo pr > pr.txt && git add pr.txt && git commit -q -m pr && "
                    "git push -q origin HEAD:refs/pull/42/head");
    gh_answer("view.json", testing::read_file(testing::fixtures_dir() / "pr-42.json"));
  }
};

TEST_F(PullRequestLookup, WithoutGhTheLookupIsRefusedWithItsDetails) {
  without_gh();
  auto answer = call("git.resolvePullRequest", Json::object({{"reference", "42"}}));
  ASSERT_FALSE(answer);
  // Compares the whole error, which pins both the "operation: detail" form of the message and the
  // four members of the details.
  EXPECT_EQ(answer.error(),
            (RpcError{RpcErrorCode::rejected,
                      "git.resolvePullRequest: The GitHub CLI (gh) is required to look up pull requests.",
                      Json::object({{"operation", "git.resolvePullRequest"},
                                    {"command", "gh"},
                                    {"cwd", repo_},
                                    {"detail", "The GitHub CLI (gh) is required to look up pull requests."}})}));
}

// The spaces and "#" in the reference show that it is not normalised on the way to gh. The log
// holds two runs because the availability check comes before the lookup.
TEST_F(PullRequestLookup, ResolvesWhatGhAnswers) {
  use_fake_gh();
  gh_answer("view.json", testing::read_file(testing::fixtures_dir() / "pr-42.json"));
  auto answer = call("git.resolvePullRequest", Json::object({{"reference", " #42 "}}));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(support::to_json_text(*answer),
            R"({"pullRequest":{"baseRef":"main","headRef":"fix-login","number":42,"state":"merged",)"
            R"("title":"Fix the login form","url":"https://github.com/owner/repo/pull/42"}})");
  // The reference goes to gh unchanged, after "--".
  EXPECT_EQ(gh_log(), "--version\npr view --json number,title,url,state,baseRefName,headRefName --  #42 \n");
}

TEST_F(PullRequestLookup, RefusalsAndFailures) {
  use_fake_gh();
  // An option-like reference never reaches gh.
  auto option = call("git.resolvePullRequest", Json::object({{"reference", " --repo=evil/x"}}));
  ASSERT_FALSE(option);
  EXPECT_EQ(option.error().message, "git.resolvePullRequest: not a pull request reference");
  // Even the `--version` run is absent, since the reference is checked before gh is looked for.
  // This case has to come first: the later ones create the log.
  EXPECT_FALSE(std::filesystem::exists(box_.path() / "gh-state" / "log"));

  // gh fails: its own text.
  auto missing = call("git.resolvePullRequest", Json::object({{"reference", "9"}}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "git.resolvePullRequest: no pull requests found for branch \"main\"");
  EXPECT_EQ((*missing.error().details)["command"],
            "gh pr view --json number,title,url,state,baseRefName,headRefName -- 9");

  // gh answers something other than JSON.
  gh_answer("view.json", "Pull request #9\n");
  // The same reference now succeeds in gh, because view.json exists, and fails only when its text
  // is parsed.
  auto garbled = call("git.resolvePullRequest", Json::object({{"reference", "9"}}));
  ASSERT_FALSE(garbled);
  EXPECT_EQ((*garbled.error().details)["operation"], "git.resolvePullRequest");
  // Only the short command name appears here, as this error is built after gh has succeeded; the
  // failed run above carries the full argument list.
  EXPECT_EQ((*garbled.error().details)["command"], "gh pr view");
  EXPECT_NE((*garbled.error().details)["detail"].get<std::string>().find("parse error"), std::string::npos);
}

TEST_F(PullRequestLookup, PreparesAWorktreeOrSwitchesTheProject) {
  use_fake_gh();
  publish_pull_request_42();
  auto prepared = call("git.preparePullRequestThread", Json::object({{"reference", "42"}, {"mode", "worktree"}}));
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto worktree = box_.path() / "home" / "worktrees" / "repo" / "pr-42";
  EXPECT_EQ((*prepared)["branch"], "pr/42");
  EXPECT_EQ((*prepared)["worktreePath"], worktree.string());
  EXPECT_EQ((*prepared)["pullRequest"]["number"], 42);
  EXPECT_EQ(box_.out(worktree.string(), "git symbolic-ref --short HEAD"), "pr/42");
  EXPECT_EQ(box_.out(worktree.string(), "cat pr.txt"), "pr");
  // With a worktree, the project's own checkout must not move.
  EXPECT_EQ(box_.out("repo", "git symbolic-ref --short HEAD"), "main");
  // The worktree goes first because git will not delete a branch that is checked out in one.
  // Without the branch, the runs below have to fetch it anew.
  box_.sh("repo", "git worktree remove --force " + workspace::testing::quoted(worktree.string()) + " && git branch -D pr/42");

  // "LOCAL", an empty mode or none: the project itself moves to the branch.
  for (const Json& mode : {Json("LOCAL"), Json(""), Json(nullptr)}) {
    Json params = Json::object({{"reference", "42"}});
    // A null stands for a request with no `mode` member at all, not for one that sends null.
    if (!mode.is_null()) params["mode"] = mode;
    auto local = call("git.preparePullRequestThread", params);
    ASSERT_TRUE(local) << local.error().message;
    EXPECT_EQ((*local)["worktreePath"], nullptr);
    EXPECT_EQ(box_.out("repo", "git symbolic-ref --short HEAD"), "pr/42") << mode;
    // Back to main first, since git refuses to delete the current branch; `-D` is needed because
    // the pull request's commit is not merged into main.
    box_.sh("repo", "git switch -q main && git branch -q -D pr/42");
  }
}

TEST(PullRequestParts, ResolvedFieldsBranchesAndWorktreeFolders) {
  // An array is not an object, so each copied field falls back to null and the state to "open".
  EXPECT_EQ(resolved_pull_request(Json::array({1})),
            Json::object({{"number", nullptr},
                          {"title", nullptr},
                          {"url", nullptr},
                          {"state", "open"},
                          {"baseRef", nullptr},
                          {"headRef", nullptr}}));
  EXPECT_EQ(resolved_pull_request(Json::object({{"number", 5}}))["state"], "open");
  EXPECT_EQ(resolved_pull_request(Json::object({{"state", "CLOSED"}}))["state"], "closed");
  EXPECT_EQ(pull_request_branch(Json::object({{"number", 42}})), "pr/42");
  for (const Json& odd : {Json(-1), Json("42"), Json(4.5), Json(nullptr)})
    EXPECT_EQ(pull_request_branch(Json::object({{"number", odd}})), "pr/0") << odd;
  EXPECT_EQ(pull_request_worktree_path("/w", "/src/myrepo", "pr/42"), std::filesystem::path("/w/myrepo/pr-42"));
  // The root directory has no last component to name the folder after, hence "repo".
  EXPECT_EQ(pull_request_worktree_path("/w", "/", "pr/1"), std::filesystem::path("/w/repo/pr-1"));
}

}  // namespace
}  // namespace kavri::server::gitactions
