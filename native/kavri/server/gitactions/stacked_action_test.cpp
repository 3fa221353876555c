/*
 * Runs whole stacked git actions against real repositories in a temporary sandbox and checks two
 * things: the events a client receives and the state git is left in. The fixture tests pass a
 * request built by `params` to the fixture's `run`, `finished` or `failed`, then question the
 * repository, `origin.git` or the fake `gh` log. Git state carries over between the calls within a
 * test, so many checks depend on the commits and staging made just before them. The parts that
 * need no repository are called directly. The last two tests start the action themselves, one to
 * stop it midway and one to run it under different callers.
 */
#include "kavri/server/gitactions/stacked_action.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "kavri/support/async/task_async.hpp"
#include "kavri/server/gitactions/gitactions_test_support.hpp"
#include "kavri/server/methods/dispatch.hpp"
#include "kavri/server/workspace/workspace_hooks.hpp"
#include "kavri/support/testing/patterns.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::gitactions {
namespace {

namespace asio = boost::asio;
using support::Json;
using testing::GitActionFixture;

// Members of `extra` are written after `action`, so an `extra` key of the same name would win. No
// project or action id is set here: for the fixture tests `run` supplies them, which is why the
// expected events show `a1` and `repo_`, while a `cwd` given in `extra` is kept.
Json params(std::string action, Json extra = Json::object()) {
  Json out = Json::object({{"action", std::move(action)}});
  for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
  return out;
}

// Gives these tests a suite name of their own, since TEST_F takes the fixture class as the suite;
// the fixture itself is unchanged.
class GitActionRun : public GitActionFixture {};

// Compares the serialised text and not single fields, so an extra, missing or renamed member fails
// the test too.
TEST_F(GitActionRun, ACleanTreeWithoutAMessageHasNothingToDo) {
  const auto events = run(params("commit"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(support::to_json_text(events[0]),
            R"({"action":"commit","actionId":"a1","cwd":")" + repo_ + R"(","kind":"action_started","phases":["commit"]})");
  // The result has an entry for all four steps even though one was asked for.
  // `skipped_not_requested` marks a step outside the plan, `skipped_no_changes` a planned commit
  // that found nothing to take.
  EXPECT_EQ(support::to_json_text(events[1]),
            R"({"action":"commit","actionId":"a1","cwd":")" + repo_ +
                R"(","kind":"action_finished","result":{"action":"commit","branch":{"status":"skipped_not_requested"},)"
                R"("commit":{"status":"skipped_no_changes"},"pr":{"status":"skipped_not_requested"},)"
                R"("push":{"status":"skipped_not_requested"},"toast":{"cta":{"kind":"none"},"title":"Nothing to do"}}})");
}

TEST_F(GitActionRun, WithoutAWriterNothingIsCommittedAndTheIndexStaysAsItWas) {
  box_.write("repo/a.txt", "two\n");
  box_.write("repo/b.txt", "staged by hand\n");
  box_.sh("repo", "git add b.txt");
  // `--debug` adds the cached file times and sizes of the index entries, so equal output later
  // means the same index came back, not one rebuilt with equal contents.
  const std::string index_before = box_.out("repo", "git ls-files --stage --debug");
  // A push was asked for as well, but the failure is reported for the commit phase: a failed step
  // ends the action before the next one starts.
  EXPECT_EQ(failed(params("commit_push")),
            Json::object({{"phase", "commit"},
                          {"message",
                           "Could not write the commit message: no Claude CLI is configured on this machine's server, "
                           "so nothing can write the message. Nothing was committed; type a message or fix the writer "
                           "and try again."}}));
  // Must come before the `git diff` calls below, which may refresh the cached file data in the
  // index and so change this output.
  EXPECT_EQ(box_.out("repo", "git ls-files --stage --debug"), index_before);
  EXPECT_EQ(box_.out("repo", "git diff --cached --name-only"), "b.txt");
  // a.txt is back to being an unstaged edit, while b.txt, staged by the user beforehand, is still
  // staged.
  EXPECT_EQ(box_.out("repo", "git diff --name-only"), "a.txt");
  EXPECT_EQ(box_.out("repo", "git rev-list --count HEAD"), "1");
  // No file with kavri in its name may stay behind in `.git`. grep exits with 1 when it finds
  // nothing, which is the wanted case here, so `|| true` keeps the command from counting as
  // failed.
  EXPECT_TRUE(box_.out("repo", "ls .git | grep kavri || true").empty());
}

TEST_F(GitActionRun, ACommitThatGitRefusesLeavesTheIndexAsItWas) {
  // A hook that refuses every commit: the action stages, git refuses, and the staging is undone.
  box_.write("repo/.git/hooks/pre-commit", "#!/bin/sh\necho refused by the hook >&2\nexit 1\n");
  // Git skips a hook that is not executable; without this the commit would succeed and the test
  // would prove nothing.
  box_.sh("repo", "chmod +x .git/hooks/pre-commit");
  box_.write("repo/a.txt", "three\n");
  box_.write("repo/new.txt", "untracked\n");
  const Json failure = failed(params("commit", Json::object({{"commitMessage", "Refused"}})));
  // The failure message is what the hook wrote to stderr, without its final newline.
  EXPECT_EQ(failure, Json::object({{"phase", "commit"}, {"message", "refused by the hook"}}));
  EXPECT_EQ(box_.out("repo", "git diff --cached --name-only"), "");
  EXPECT_EQ(box_.out("repo", "git status --porcelain"), " M a.txt\n?? new.txt");
}

TEST_F(GitActionRun, AConflictStillUnresolvedIsNeitherStagedNorCommitted) {
  // A merge stopped on a conflict in a.txt: staging it would commit its conflict markers as resolved.
  box_.sh("repo", "git switch -q -c side && echo side > a.txt && git commit -q -am side && git switch -q main && "
                  "echo main > a.txt && git commit -q -am main && (git merge -q side >/dev/null 2>&1 || true)");
  // Gives the action something it could commit besides the conflict, so the checks below also show
  // that it does not commit the rest and leave a.txt out.
  box_.write("repo/new.txt", "untracked\n");
  // The merge's exit status is swallowed above, so this makes sure the conflict really arose; `UU`
  // means both sides changed the file.
  ASSERT_EQ(box_.out("repo", "git status --porcelain"), "UU a.txt\n?? new.txt");
  // For an unmerged path this lists the base and both sides as stages 1 to 3. Staging a.txt would
  // fold them into a single stage 0 entry, so equal output proves the conflict was not touched.
  const std::string index_before = box_.out("repo", "git ls-files --stage");
  const std::string head_before = box_.out("repo", "git rev-parse HEAD");
  // The writer is able to answer, so its empty call list further down shows that conflicts are
  // checked before a message is asked for.
  writer("Merge side");
  const std::string refused =
      "Resolve the merge conflicts in a.txt and mark them resolved (git add) before committing; nothing was committed.";
  struct Case {
    std::string action;
    Json extra;
  };
  // Three ways into the commit step: no message, so the writer would be needed; a typed message
  // with a push to follow; and named paths that include the conflicted file. They can share one
  // repository because a refusal changes nothing.
  for (const Case& c : std::vector<Case>{{"commit", Json::object()},
                                         {"commit_push", Json::object({{"commitMessage", "Merge"}})},
                                         {"commit", Json::object({{"filePaths", Json::array({"a.txt", "new.txt"})}})}}) {
    EXPECT_EQ(failed(params(c.action, c.extra)), Json::object({{"phase", "commit"}, {"message", refused}})) << c.extra;
    EXPECT_EQ(box_.out("repo", "git ls-files --stage"), index_before);
    EXPECT_EQ(box_.out("repo", "git rev-parse HEAD"), head_before);
  }
  // Nothing was asked of the writer, nothing reached origin, and the merge is still under way.
  EXPECT_TRUE(writer_calls_.empty());
  // One of the cases asked for a push, so origin still holding its single commit shows the push
  // never ran.
  EXPECT_EQ(box_.out("origin.git", "git rev-list --count main"), "1");
  // MERGE_HEAD exists while a merge is unfinished and names the commit being merged, here the tip
  // of `side`.
  EXPECT_EQ(box_.out("repo", "git rev-parse -q --verify MERGE_HEAD"), box_.out("repo", "git rev-parse side"));

  // Many conflicts: the first three are named.
  box_.sh("repo", "git merge --abort && git switch -q side && for f in b c d e; do echo side > $f.txt; done && "
                  "git add b.txt c.txt d.txt e.txt && git commit -q -m side2 && git switch -q main && "
                  "for f in b c d e; do echo main > $f.txt; done && git add b.txt c.txt d.txt e.txt && "
                  "git commit -q -m main2 && (git merge -q side >/dev/null 2>&1 || true)");
  // Five files conflict, a.txt to e.txt: three are named and 5 - 3 = 2 are counted.
  EXPECT_EQ(failed(params("commit", Json::object({{"commitMessage", "Merge"}})))["message"],
            "Resolve the merge conflicts in a.txt, b.txt, c.txt and 2 more and mark them resolved (git add) before "
            "committing; nothing was committed.");

  // Once resolved and staged, the merge commits.
  box_.sh("repo", "for f in a b c d e; do echo merged > $f.txt; done && git add a.txt b.txt c.txt d.txt e.txt");
  EXPECT_EQ(finished(params("commit", Json::object({{"commitMessage", "Merge side"}})))["commit"]["status"], "created");
  // `--parents` prints the commit followed by its parents, so three words mean two parents: the
  // action finished the merge and did not make an ordinary commit.
  EXPECT_EQ(box_.out("repo", "git rev-list --parents -n 1 HEAD | wc -w"), "3");
}

TEST_F(GitActionRun, TheWritersAnswerDecides) {
  struct Case {
    std::expected<std::string, std::string> answer;
    std::string outcome;  // the commit's subject and body, or the failure message
  };
  // Starts with the full stop because it is joined straight onto the reason the writer gave.
  const std::string tail = ". Nothing was committed; type a message or fix the writer and try again.";
  const std::vector<Case> cases = {
      {"Write the parser\n\nIt reads both forms.", "Write the parser|It reads both forms."},
      {std::unexpected(std::string("the model answered with an empty subject")),
       "Could not write the commit message: the model answered with an empty subject" + tail},
      // The writer saw nothing staged, yet the steps do: no answer to tell.
      {std::unexpected(std::string("nothing is staged")),
       "Could not write the commit message: the model gave no answer" + tail},
  };
  int n = 0;
  for (const auto& c : cases) {
    writer(c.answer);
    // The counter makes the content differ on each pass, so there is a change to commit even after
    // the first case has committed its own.
    box_.write("repo/a.txt", "change " + std::to_string(++n) + "\n");
    auto events = run(params("commit"));
    ASSERT_EQ(events.size(), 2u);
    if (events[1]["kind"] == "action_finished") {
      // The quoted bar reaches git as a plain character between subject and body, giving "Write
      // the parser|It reads both forms." for the first case.
      EXPECT_EQ(box_.out("repo", "git log -1 --format=%s'|'%b"), c.outcome) << n;
      EXPECT_EQ(events[1]["result"]["commit"]["subject"], "Write the parser");
    } else {
      EXPECT_EQ(events[1]["message"], c.outcome) << n;
    }
  }
  // One call per case: a failed answer is not retried.
  ASSERT_EQ(writer_calls_.size(), 3u);
  EXPECT_EQ(writer_calls_[0].first, repo_);
  // Without named paths the writer gets an empty list, which stands for every change.
  EXPECT_TRUE(writer_calls_[0].second.empty());
}

TEST_F(GitActionRun, ATypedMessageCommitsWithOneOrTwoMessageArguments) {
  struct Case {
    std::string message, subject, body;
  };
  // The last case shows how far trimming goes: the spaces around "Subject" and at both ends of the
  // body are dropped, but the blank line between the body's paragraphs stays.
  for (const Case& c : std::vector<Case>{{"Subj\n\nBody", "Subj", "Body"},
                                         {"  One line only  ", "One line only", ""},
                                         {" Subject \n\n  First paragraph\n\nSecond  \n", "Subject",
                                          "First paragraph\n\nSecond"}}) {
    // Using the message as the file content gives each case a different a.txt, and so something to
    // commit.
    box_.write("repo/a.txt", c.message);
    const Json result = finished(params("commit", Json::object({{"commitMessage", c.message}})));
    EXPECT_EQ(result["commit"]["status"], "created");
    EXPECT_EQ(result["commit"]["subject"], c.subject);
    EXPECT_EQ(result["commit"]["commitSha"], box_.out("repo", "git rev-parse --short HEAD"));
    EXPECT_EQ(result["toast"]["title"], "Committed");
    // Git joins several `-m` arguments with a blank line, so a body passed as a second argument
    // comes back as "Subj", an empty line, then "Body". An empty body must add no paragraph at
    // all.
    EXPECT_EQ(box_.out("repo", "git log -1 --format=%B"), c.body.empty() ? c.subject : c.subject + "\n\n" + c.body);
  }
  // A typed message on a clean tree is not used.
  EXPECT_EQ(finished(params("commit", Json::object({{"commitMessage", "unused"}})))["commit"]["status"],
            "skipped_no_changes");
  EXPECT_TRUE(writer_calls_.empty());
}

TEST_F(GitActionRun, NamedPathsAloneAreCommitted) {
  box_.write("repo/a.txt", "changed\n");
  box_.write("repo/b.txt", "left out\n");
  // The file's name is literally `*.txt`. If git took it as a pattern, naming it would also bring
  // in b.txt.
  box_.write("repo/*.txt", "a name, not a pattern\n");
  box_.sh("repo", "git add b.txt");  // staged before, then excluded in the dialog
  writer("Change a");
  // The number 7 is not a string and is dropped from the list, so two paths reach the writer and
  // the commit.
  const Json result = finished(params("commit", Json::object({{"filePaths", Json::array({"a.txt", 7, "*.txt"})}})));
  EXPECT_EQ(result["commit"]["status"], "created");
  // Git lists paths in byte order, and `*` sorts before `a`.
  EXPECT_EQ(box_.out("repo", "git show --name-only --format= HEAD"), "*.txt\na.txt");
  // b.txt was staged before and is not named: it stays out of the commit and keeps its place in
  // the index.
  EXPECT_EQ(box_.out("repo", "git diff --cached --name-only"), "b.txt");
  ASSERT_EQ(writer_calls_.size(), 1u);
  EXPECT_EQ(writer_calls_[0].second, (std::vector<std::string>{"a.txt", "*.txt"}));
  // Only the excluded change is staged: nothing of the named paths to commit.
  EXPECT_EQ(finished(params("commit", Json::object({{"commitMessage", "x"}, {"filePaths", Json::array({"a.txt"})}})))
                ["commit"]["status"],
            "skipped_no_changes");
}

TEST_F(GitActionRun, AFeatureBranchIsPushedWithItsUpstreamThenFoundUpToDate) {
  box_.write("repo/a.txt", "feature\n");
  const auto events = run(params("commit_push", Json::object({{"featureBranch", true}, {"commitMessage", "Feature"}})));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["phases"], Json::array({"branch", "commit", "push"}));
  const Json& result = events[1]["result"];
  const std::string name = result["branch"]["name"];
  // The name holds the time of the run, so it is matched by shape: date, time and three digits of
  // milliseconds.
  EXPECT_TRUE(support::testing::full_match(name, R"(kavri/\d{4}-\d\d-\d\dt\d\d-\d\d-\d\d-\d{3}z)")) << name;
  EXPECT_EQ(result["branch"]["status"], "created");
  // The new branch has no upstream yet, so this first push sets one, and the result says so.
  EXPECT_EQ(result["push"], Json::object({{"status", "pushed"},
                                          {"branch", name},
                                          {"upstreamBranch", "origin/" + name},
                                          {"setUpstream", true}}));
  EXPECT_EQ(result["toast"]["title"], "Pushed");
  EXPECT_EQ(box_.out("origin.git", "git log -1 --format=%s " + name), "Feature");

  // The repository is still on the feature branch and its upstream has the commit, so a second
  // push has nothing to send.
  EXPECT_EQ(finished(params("push"))["push"], Json::object({{"status", "skipped_up_to_date"}, {"branch", name}}));
  // Ahead of its upstream with nothing new to commit: a plain push.
  box_.sh("repo", "git commit -q --allow-empty -m second");
  // The empty commit leaves the tree clean but puts the branch one commit ahead, so the commit
  // step is skipped and the push still runs.
  const Json again = finished(params("commit_push"));
  EXPECT_EQ(again["commit"]["status"], "skipped_no_changes");
  EXPECT_EQ(again["push"]["setUpstream"], false);
  // The toast follows the push that took place, not the skipped commit.
  EXPECT_EQ(again["toast"]["title"], "Pushed");
  EXPECT_EQ(box_.out("origin.git", "git log -1 --format=%s " + name), "second");
}

TEST_F(GitActionRun, APushFailureAfterTheCommitKeepsTheCommit) {
  box_.sh("repo", "git remote remove origin");
  box_.write("repo/a.txt", "kept\n");
  const Json failure = failed(params("commit_push", Json::object({{"commitMessage", "Kept"}})));
  EXPECT_EQ(failure["phase"], "push");
  // Looks for the remote's name alone, so the rest of the wording may vary.
  EXPECT_NE(failure["message"].get<std::string>().find("origin"), std::string::npos) << failure;
  // The index is put back for a failed commit step; a push that fails later does not undo the
  // commit already made.
  EXPECT_EQ(box_.out("repo", "git log -1 --format=%s"), "Kept");
}

TEST_F(GitActionRun, AnActionOutsideTheProjectsRunsNothing) {
  // The sandbox root contains the project but is not one itself, so being a parent of a project is
  // not enough.
  const auto events = run(params("commit", Json::object({{"cwd", box_.path().string()}})));
  // The refusal is the sole item: not even `action_started` comes before it.
  EXPECT_EQ(events, (std::vector<Json>{"error " + box_.path().string() + " is not a project directory of this server"}));
}

TEST_F(GitActionRun, PullRequests) {
  without_gh();
  EXPECT_EQ(failed(params("create_pr")),
            Json::object({{"phase", "pr"}, {"message", "The GitHub CLI (gh) is required to create pull requests."}}));

  use_fake_gh();
  // The spaces around the object check that white space in gh's output is accepted. `baseRefName`
  // and `headRefName` come back as `baseBranch` and `headBranch` in the result.
  gh_answer("view.json", R"( {"url":"https://github.com/owner/repo/pull/3","number":3,"title":"Old",)"
                         R"("baseRefName":"main","headRefName":"feature"} )");
  Json result = finished(params("create_pr"));
  EXPECT_EQ(result["pr"], Json::object({{"status", "opened_existing"},
                                        {"url", "https://github.com/owner/repo/pull/3"},
                                        {"number", 3},
                                        {"baseBranch", "main"},
                                        {"headBranch", "feature"},
                                        {"title", "Old"}}));
  EXPECT_EQ(result["toast"], Json::object({{"title", "Pull request ready"},
                                           {"cta", Json::object({{"kind", "open_pr"},
                                                                 {"label", "Open pull request"},
                                                                 {"url", "https://github.com/owner/repo/pull/3"}})}}));
  // Fixes the order of calls: a probe that gh is there, then a look for an existing pull request.
  // One was found, so there is no `pr create`.
  EXPECT_EQ(gh_log(), "--version\npr view --json url,number,baseRefName,headRefName,title\n");

  // Created, and its details cannot be read back.
  std::filesystem::remove(box_.path() / "gh-state" / "view.json");
  // Clears the log so that the exact comparison below covers this run alone.
  std::filesystem::remove(box_.path() / "gh-state" / "log");
  result = finished(params("create_pr"));
  // The details fall back to what the create call gives: the address from its output and the title
  // that was sent, here the default since there was no commit message. What can't be known is
  // null, not left out.
  EXPECT_EQ(result["pr"], Json::object({{"status", "created"},
                                        {"url", "https://github.com/owner/repo/pull/7"},
                                        {"number", nullptr},
                                        {"baseBranch", nullptr},
                                        {"headBranch", nullptr},
                                        {"title", "Changes from KavriCode"}}));
  // `pr view` runs twice, first to look for an existing pull request and then to read back the new
  // one.
  EXPECT_EQ(gh_log(), "--version\npr view --json url,number,baseRefName,headRefName,title\n"
                      "pr create --fill --title Changes from KavriCode\n"
                      "pr view --json url,number,baseRefName,headRefName,title\n");

  // Created, and read back.
  std::filesystem::remove(box_.path() / "gh-state" / "created");
  gh_answer("after-create.json", R"({"url":"https://github.com/owner/repo/pull/7","number":7,"title":"Changes",)"
                                 R"("baseRefName":"main","headRefName":"main"})");
  result = finished(params("create_pr"));
  // When the details can be read back they replace the fallback: the title is gh's "Changes", not
  // the one sent with the create call.
  EXPECT_EQ(result["pr"], Json::object({{"status", "created"},
                                        {"url", "https://github.com/owner/repo/pull/7"},
                                        {"number", 7},
                                        {"baseBranch", "main"},
                                        {"headBranch", "main"},
                                        {"title", "Changes"}}));
  std::filesystem::remove(box_.path() / "gh-state" / "created");

  // The title is the message's first line; a failing create ends the action with gh's text.
  gh_answer("create-fails", "");
  box_.write("repo/a.txt", "pr\n");
  EXPECT_EQ(failed(params("commit_push_pr", Json::object({{"commitMessage", "Title line\r\n\r\nbody"}}))),
            Json::object({{"phase", "pr"},
                          {"message", "pull request create failed: GraphQL: No commits between main and main"}}));
  // The newline straight after "Title line" matters: the message uses CRLF line ends, and a
  // carriage return left in the title would make this search fail.
  EXPECT_NE(gh_log().find("pr create --fill --title Title line\n"), std::string::npos) << gh_log();
}

TEST(GitActionParts, ReadingTheRequestAndPlanningTheSteps) {
  // `actionId`, `featureBranch` and `filePaths` have the wrong JSON type and `cwd` is missing. A
  // single string is not taken as a list of one path, nor "yes" as true.
  const auto request = read_stacked_action_request(
      Json::object({{"actionId", 4}, {"action", "push_pr"}, {"featureBranch", "yes"}, {"filePaths", "a"}}));
  EXPECT_EQ(request.action_id, "action");
  EXPECT_EQ(request.cwd, ".");
  EXPECT_FALSE(request.commit_message);
  EXPECT_FALSE(request.feature_branch);
  EXPECT_TRUE(request.file_paths.empty());
  // Parameters that are not an object at all also give a request made of defaults.
  EXPECT_EQ(read_stacked_action_request(Json::array()).action, "commit");

  struct Case {
    std::string action;
    std::vector<std::string> phases;
  };
  // The flags come from the text's start, middle and end. "create_pr" doesn't start with "commit"
  // and ends with "pr", so it plans the pull request alone; "commit_push_pr" meets all three
  // tests; an empty text plans nothing.
  for (const Case& c : std::vector<Case>{{"commit", {"commit"}},
                                         {"push", {"push"}},
                                         {"create_pr", {"pr"}},
                                         {"commit_push", {"commit", "push"}},
                                         {"commit_push_pr", {"commit", "push", "pr"}},
                                         {"push_pr", {"push", "pr"}},
                                         {"", {}}}) {
    StackedActionRequest r;
    r.action = c.action;
    EXPECT_EQ(step_phases(plan_steps(r)), c.phases) << c.action;
  }
  // The newline at the end does not count as an empty last line; the address before it is taken.
  EXPECT_EQ(pull_request_from_create_output("Creating...\n\nhttps://x/pull/1\n", "T"),
            Json::object({{"url", "https://x/pull/1"}, {"title", "T"}}));
  EXPECT_EQ(pull_request_from_create_output("", "T")["url"], "");
  EXPECT_TRUE(parse_gh_json(" [1] \n"));
  // Text after a complete value is an error, so output that merely begins with JSON is not
  // accepted.
  EXPECT_FALSE(parse_gh_json("{} x"));
}

// Tells whether the writer's frame was destroyed before it could finish.
struct FrameEnd {
  // Keeps a pointer, so the string must outlive the coroutine frame. In the test below `ended` is
  // declared before the `io_context`, and is therefore destroyed after it.
  explicit FrameEnd(std::string* out) : ended(out) {}
  ~FrameEnd() { *ended = finished ? "finished" : "aborted"; }
  // A copy would write its own verdict when destroyed, so copying is ruled out.
  FrameEnd(const FrameEnd&) = delete;
  FrameEnd& operator=(const FrameEnd&) = delete;
  std::string* ended;
  bool finished = false;
};

TEST_F(GitActionFixture, ClosingTheStreamAbortsTheAction) {
  box_.write("repo/a.txt", "pending\n");
  std::string ended = "not started";
  methods::extend_method_hooks(*state_, [&ended](methods::MethodHooks& hooks) {
    hooks.write_commit_message = [&ended](std::shared_ptr<AppState>, std::string, std::vector<std::string>)
        -> asio::awaitable<std::expected<std::string, std::string>> {
      FrameEnd guard(&ended);
      ended = "waiting";
      // An hour is far longer than the test runs, so the wait can end only by being stopped.
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
      co_await timer.async_wait(asio::use_awaitable);
      // Reached only when the wait completes normally. A stop leaves the flag false, and the
      // guard's destructor then writes "aborted".
      guard.finished = true;
      co_return "never";
    };
  });
  asio::io_context io;
  auto [sink, items] = streams::StreamItemQueue::create(8);
  auto relay = support::async::TaskHandle::spawn(io.get_executor(), [this, sink = std::move(sink)]() mutable {
    return workspace::relay_git_action_stream(state_, nullptr, params("commit", Json::object({{"cwd", repo_}})),
                                              std::move(sink), workspace::built_in_git_action_bodies());
  });
  // The staging runs on the child-process pool; then the writer waits.
  for (int i = 0; i < 2000 && ended != "waiting"; ++i) io.run_for(std::chrono::milliseconds(5));
  ASSERT_EQ(ended, "waiting");
  // The start event is queued before the writer is asked, so it can be read while the action is
  // still held up.
  auto started = items.try_recv();
  ASSERT_TRUE(started);
  EXPECT_EQ(std::get<Json>(*started)["kind"], "action_started");
  items.stop();  // the client goes away
  relay.stop();
  // The action's frames unwind on the loop once its stop arrives, possibly after the relay ended.
  for (int i = 0; i < 400 && (!relay.finished() || ended == "waiting"); ++i) io.run_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(relay.finished());
  EXPECT_EQ(ended, "aborted");
  EXPECT_EQ(box_.out("repo", "git rev-list --count HEAD"), "1");
}

// A project the owner made in a dot-folder of the home folder (~/.aws here) is the owner's alone: a commit
// there takes that folder's files, a push sends them away, and a pull request's branch is checked out there.
TEST(GitActionsInAHomeDotFolder, ServeTheOwnerOnly) {
  workspace::testing::GitSandbox box;
  box.repo_with_commit("home/.aws/infra");
  const std::string repo = box.path("home/.aws/infra").string();
  box.write("home/.aws/infra/credentials", "kavri-secret\n");
  // Points the home folder into the sandbox, so that `.aws` counts as one of its dot-folders; the
  // real home is not involved.
  const workspace::testing::ScopedEnv home("HOME", box.path("home").string());
  // The repository is registered as a project, so the refusals below come from who is calling and
  // not from an unknown folder.
  auto state = workspace::testing::state_with_project(box.path() / "state", repo);
  ASSERT_TRUE(state);
  // Runs the action to its end before reading anything, so the queue has to hold all its events;
  // then turns each item into its kind, or into the refusal's text.
  auto commit = [&](const methods::CallerPrincipal& caller) {
    auto [events, queue] = workspace::GitActionQueue::create(workspace::kGitActionQueueCapacity);
    const Json request = params("commit", Json::object({{"actionId", "a1"}, {"cwd", repo}, {"commitMessage", "Take it"}}));
    server::testing::run_coroutine(run_stacked_action(state, caller, request, std::move(events)));
    std::vector<std::string> out;
    while (auto item = queue.try_recv()) {
      if (auto* error = std::get_if<RpcError>(&*item)) out.push_back("error " + error->message);
      else out.push_back(std::get<Json>(*item)["kind"].get<std::string>());
    }
    return out;
  };
  // The same words as for a folder that is no project, so the answer doesn't tell the caller that
  // a project exists there.
  const std::string refused = repo + " is not a project directory of this server";
  // Two different sets of scopes, neither of them the owner's: both get the same refusal.
  for (const auto& caller : {workspace::testing::paired_caller({"orchestration:read", "orchestration:operate"}),
                             workspace::testing::paired_caller({"orchestration:read", "review:write"})}) {
    EXPECT_EQ(commit(caller), std::vector<std::string>{"error " + refused});
    // The pull request methods go through the ordinary dispatcher and not the action's event
    // stream, so the rule is checked on that path too.
    for (const char* method : {"git.resolvePullRequest", "git.preparePullRequestThread"}) {
      auto answer = server::testing::run_coroutine(methods::dispatch_rpc_method(
          state, method, Json::object({{"cwd", repo}, {"reference", "1"}, {"mode", "local"}}), caller));
      ASSERT_FALSE(answer) << method;
      EXPECT_EQ(answer.error(), (RpcError{RpcErrorCode::rejected, refused, std::nullopt})) << method;
    }
  }
  EXPECT_EQ(box.out(repo, "git rev-list --count HEAD"), "1");

  // The owner comes last because this commit succeeds and would upset the commit count checked
  // above.
  EXPECT_EQ(commit(workspace::testing::owner_caller()), (std::vector<std::string>{"action_started", "action_finished"}));
  // The commit takes the file lying in the private folder, which is what the refusals above keep
  // from other callers.
  EXPECT_EQ(box.out(repo, "git show --name-only --format= HEAD"), "credentials");
}

}  // namespace
}  // namespace kavri::server::gitactions
