/*
 * Runs the two diff methods through the RPC dispatcher against real git repositories in a sandbox.
 * The tests capture checkpoints directly under the names the method looks up, so no reactor runs
 * and the scripted thread serves only to put the thread into the read model. The fixture's history
 * of three checkpoints is shared by most tests; the last test builds its own repository under a
 * home folder to compare callers.
 */
#include "kavri/server/checkpoint/thread_diff_method.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/checkpoint/checkpoint_git.hpp"
#include "kavri/server/checkpoint/checkpoint_test_support.hpp"
#include "kavri/server/methods/dispatch.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"

namespace kavri::server::checkpoint {
namespace {

using support::Json;
using workspace::testing::GitSandbox;

// Each test gets a fresh repository, state and thread "abc", so checkpoints added by one test are
// not seen by another.
class ThreadDiffMethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    git_.repo_with_commit("ws");
    root_ = git_.path("ws").string();
    state_ = workspace::testing::state_with_project(git_.path() / "state", root_);
    // Stops the setup here on a null state, which the next line would dereference.
    ASSERT_TRUE(state_);
    testing::ScriptedThread thread(state_->runtime, "abc");
    thread.create();
    // Turn 0: the commit; turn 1: a.txt gains a line; turn 2: only white space changes.
    ASSERT_TRUE(capture_checkpoint(root_, checkpoint_ref_name("abc", 0)));
    // Each write comes before the capture that records it, so the order of these steps is what
    // gives each checkpoint its content.
    git_.write("ws/a.txt", "one\ntwo\n");
    ASSERT_TRUE(capture_checkpoint(root_, checkpoint_ref_name("abc", 1)));
    git_.write("ws/a.txt", "one\n  two\n");
    ASSERT_TRUE(capture_checkpoint(root_, checkpoint_ref_name("abc", 2)));
  }

  // Passes no caller, unlike the owner and paired-client test at the end, and returns errors as
  // values so that tests can inspect them.
  methods::MethodResult call(const std::string& method, Json params) {
    return server::testing::run_coroutine(methods::dispatch_rpc_method(state_, method, std::move(params)));
  }

  // Declared before state_ and so destroyed after it, because the state's folder lies inside the
  // sandbox.
  GitSandbox git_;
  std::string root_;
  std::shared_ptr<AppState> state_;
};

TEST_F(ThreadDiffMethodTest, DiffsBetweenTwoTurnCheckpoints) {
  // From 2 to 2 is not a single turn (2 + 1 is not 2), so checkpoint 2 is compared with itself and
  // the patch is empty, which is a success and not an error.
  auto same = call("orchestration.getTurnDiff", {{"threadId", "abc"}, {"fromTurnCount", 2}, {"toTurnCount", 2}});
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(*same, Json({{"threadId", "abc"}, {"fromTurnCount", 2}, {"toTurnCount", 2}, {"diff", ""}}));

  // A single turn for which no turn start was captured: the diff must still show the line that
  // turn 1 added.
  auto turn = call("orchestration.getTurnDiff", {{"threadId", "abc"}, {"fromTurnCount", 0}, {"toTurnCount", 1}});
  ASSERT_TRUE(turn) << turn.error().message;
  const std::string diff = (*turn)["diff"].get<std::string>();
  EXPECT_TRUE(diff.starts_with("diff --git a/a.txt b/a.txt")) << diff;
  EXPECT_NE(diff.find("\n+two"), std::string::npos) << diff;

  // The reverse order gives the reverse diff.
  auto back = call("orchestration.getTurnDiff", {{"threadId", "abc"}, {"fromTurnCount", 1}, {"toTurnCount", 0}});
  ASSERT_TRUE(back);
  EXPECT_NE((*back)["diff"].get<std::string>().find("\n-two"), std::string::npos);

  // The full diff always starts at the baseline, whatever is sent.
  auto full = call("orchestration.getFullThreadDiff", {{"threadId", "abc"}, {"fromTurnCount", 1}, {"toTurnCount", 1}});
  ASSERT_TRUE(full);
  // The 1 that was sent is replaced by 0 in the answer too, so this is the same range as the
  // single turn above and must give the same patch.
  EXPECT_EQ((*full)["fromTurnCount"], 0);
  EXPECT_EQ((*full)["diff"], (*turn)["diff"]);
}

TEST_F(ThreadDiffMethodTest, OneTurnsDiffStartsAtThatTurnsStart) {
  // Between turn 2 and turn 3 the user adds b.txt; turn 3 then changes a.txt.
  git_.write("ws/b.txt", "the user's\n");
  // b.txt is already on disk at this capture, so it is in both the start and the end of turn 3 and
  // drops out of that turn's diff.
  ASSERT_TRUE(capture_checkpoint(root_, turn_start_ref_name("abc", 3)));
  git_.write("ws/a.txt", "three\n");
  ASSERT_TRUE(capture_checkpoint(root_, checkpoint_ref_name("abc", 3)));
  // 2 + 1 is 3, so the base is the turn start captured above. Starting from checkpoint 2 would
  // bring b.txt into the patch.
  auto turn = call("orchestration.getTurnDiff", {{"threadId", "abc"}, {"fromTurnCount", 2}, {"toTurnCount", 3}});
  ASSERT_TRUE(turn) << turn.error().message;
  const std::string diff = (*turn)["diff"].get<std::string>();
  EXPECT_NE(diff.find("a/a.txt"), std::string::npos) << diff;
  EXPECT_EQ(diff.find("b.txt"), std::string::npos) << diff;
  // Wider ranges and the whole thread still run from checkpoint to checkpoint.
  auto range = call("orchestration.getTurnDiff", {{"threadId", "abc"}, {"fromTurnCount", 1}, {"toTurnCount", 3}});
  // From 1 to 3 spans two turns, so the base is checkpoint 1, which has no b.txt.
  ASSERT_TRUE(range);
  EXPECT_NE((*range)["diff"].get<std::string>().find("b.txt"), std::string::npos);
  auto full = call("orchestration.getFullThreadDiff", {{"threadId", "abc"}, {"toTurnCount", 3}});
  ASSERT_TRUE(full);
  EXPECT_NE((*full)["diff"].get<std::string>().find("b.txt"), std::string::npos);
}

TEST_F(ThreadDiffMethodTest, OnlyPlainNonNegativeIntegersAreCounts) {
  // 2.0 is a whole number but is held as a floating-point JSON value, so it is refused like 2.5.
  const std::vector<Json> not_counts = {-1, 2.5, 2.0, "3", nullptr, true};
  for (const Json& value : not_counts) {
    auto answer = call("orchestration.getTurnDiff", {{"threadId", "abc"}, {"fromTurnCount", 1}, {"toTurnCount", value}});
    // A value that is no count does not fail the call: the range becomes 1 to 0, a valid reverse
    // diff.
    ASSERT_TRUE(answer) << value.dump();
    EXPECT_EQ((*answer)["toTurnCount"], 0) << value.dump();
  }
  // With both counts left out, checkpoint 0 is compared with itself.
  auto missing = call("orchestration.getTurnDiff", {{"threadId", "abc"}});
  ASSERT_TRUE(missing);
  EXPECT_EQ((*missing)["fromTurnCount"], 0);
  EXPECT_EQ((*missing)["toTurnCount"], 0);
}

// Turn 2 changed only the indentation of "two", so the flag alone decides whether the patch has
// content.
TEST_F(ThreadDiffMethodTest, IgnoreWhitespaceOnlyForTheBooleanTrue) {
  auto strict = call("orchestration.getTurnDiff",
                     {{"threadId", "abc"}, {"fromTurnCount", 1}, {"toTurnCount", 2}, {"ignoreWhitespace", "true"}});
  // The string "true" is not the boolean, so the indented line still shows as a change.
  ASSERT_TRUE(strict);
  EXPECT_NE((*strict)["diff"].get<std::string>().find("+  two"), std::string::npos);
  auto relaxed = call("orchestration.getTurnDiff",
                      {{"threadId", "abc"}, {"fromTurnCount", 1}, {"toTurnCount", 2}, {"ignoreWhitespace", true}});
  ASSERT_TRUE(relaxed);
  EXPECT_EQ((*relaxed)["diff"], "");
}

// Covers the errors raised before git runs, then one raised by git itself.
TEST_F(ThreadDiffMethodTest, Failures) {
  struct Case {
    Json params;
    RpcErrorCode code;
    std::string message;
  };
  // A blank string, a number and params that are not an object all count as a missing id. "ABC"
  // shows that ids are matched by case.
  const std::vector<Case> cases = {
      {Json({{"threadId", "   "}}), RpcErrorCode::invalid_params, "threadId is required"},
      {Json({{"threadId", 5}}), RpcErrorCode::invalid_params, "threadId is required"},
      {Json::array(), RpcErrorCode::invalid_params, "threadId is required"},
      {Json({{"threadId", "ABC"}}), RpcErrorCode::not_found, "thread not found"},
      {Json({{"threadId", " abc"}}), RpcErrorCode::not_found, "thread not found"},  // used as sent, not trimmed
  };
  for (const auto& c : cases) {
    auto answer = call("orchestration.getTurnDiff", c.params);
    ASSERT_FALSE(answer) << c.params.dump();
    EXPECT_EQ(answer.error().code, c.code) << c.params.dump();
    EXPECT_EQ(answer.error().message, c.message) << c.params.dump();
  }
  // Checkpoint 9 was never captured, so the thread is found and the failure comes from git, which
  // cannot resolve the name.
  auto missing = call("orchestration.getFullThreadDiff", {{"threadId", "abc"}, {"toTurnCount", 9}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, RpcErrorCode::rejected);
  // Only the prefix and a fragment are checked, because the rest is git's own wording.
  EXPECT_TRUE(missing.error().message.starts_with("checkpoint.diff: ")) << missing.error().message;
  EXPECT_NE(missing.error().message.find("bad revision"), std::string::npos) << missing.error().message;
  EXPECT_FALSE(missing.error().details);
}

// A thread of a project the owner made in a dot-folder of the home folder (~/.aws here): its diffs show that
// folder's files, to the owner alone.
TEST(ThreadDiffsInAHomeDotFolder, ServeTheOwnerOnly) {
  GitSandbox git;
  git.repo_with_commit("home/.aws/infra");
  const std::string repo = git.path("home/.aws/infra").string();
  // Points HOME into the sandbox, which makes the repository's path ~/.aws/infra; the refusals
  // below depend on that.
  const workspace::testing::ScopedEnv home("HOME", git.path("home").string());
  auto state = workspace::testing::state_with_project(git.path() / "state", repo);
  ASSERT_TRUE(state);
  testing::ScriptedThread thread(state->runtime, "abc");
  thread.create();
  ASSERT_TRUE(capture_checkpoint(repo, checkpoint_ref_name("abc", 0)));
  // Written between the two captures, so the file's content is part of the diff from 0 to 1 and a
  // leak would be visible in the answer.
  git.write("home/.aws/infra/credentials", "kavri-secret\n");
  ASSERT_TRUE(capture_checkpoint(repo, checkpoint_ref_name("abc", 1)));
  // Takes the caller explicitly, so the same request can be sent as different clients.
  auto diff = [&](const std::string& method, const methods::CallerPrincipal& caller) {
    return server::testing::run_coroutine(methods::dispatch_rpc_method(
        state, method, Json::object({{"threadId", "abc"}, {"fromTurnCount", 0}, {"toTurnCount", 1}}), caller));
  };
  for (const char* method : {"orchestration.getTurnDiff", "orchestration.getFullThreadDiff"}) {
    // The second caller also holds review:write, to show that a further scope does not open the
    // folder.
    for (const auto& caller : {workspace::testing::paired_caller({"orchestration:read"}),
                               workspace::testing::paired_caller({"orchestration:read", "review:write"})}) {
      auto refused = diff(method, caller);
      ASSERT_FALSE(refused) << method;
      // Compares the whole error, so the absence of details is checked as well.
      EXPECT_EQ(refused.error(),
                (RpcError{RpcErrorCode::rejected, repo + " is not a project directory of this server", std::nullopt}))
          << method;
    }
    // The same request on the same state succeeds for the owner, so the refusals above come from
    // who is calling and not from a broken repository.
    auto owners = diff(method, workspace::testing::owner_caller());
    ASSERT_TRUE(owners) << owners.error().message;
    EXPECT_NE((*owners)["diff"].get<std::string>().find("+kavri-secret"), std::string::npos) << method;
  }
}

}  // namespace
}  // namespace kavri::server::checkpoint
