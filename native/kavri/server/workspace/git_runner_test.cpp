/*
 * Runs real git on throwaway repositories and checks what the runner hands back: output text,
 * error text, the settings git sees and the JSON form of a failure. Each test that starts git
 * keeps a GitSandbox alive throughout, because the folder and the environment variables it sets
 * last only as long as the object. Shell helpers prepare the repository first, then the runner
 * reads it. The messages compared are git's own English wording, so a git that words them
 * differently fails here.
 */
#include "kavri/server/workspace/git_runner.hpp"

#include <gtest/gtest.h>

#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::server::workspace {
namespace {

using testing::GitSandbox;

TEST(GitRunner, OutputKeepsLeadingWhiteSpaceAndFailuresCarryTrimmedStandardError) {
  GitSandbox box;
  box.repo_with_commit("r");
  const std::string repo = box.path("r").string();
  box.sh("r", "git config kavri.spaced '  x  '");
  // The stored value has two blanks on each side; only the trailing ones go, together with git's
  // line feed. Comparing the whole expected value also makes a failed run a plain mismatch instead
  // of a read of an absent string.
  EXPECT_EQ(run_git(repo, {"config", "--get", "kavri.spaced"}), "  x");
  EXPECT_EQ(run_git(repo, {"symbolic-ref", "--short", "HEAD"}), "main");

  // A quiet failure has an empty text; a loud one its standard error without the surrounding line breaks.
  EXPECT_EQ(run_git(repo, {"rev-parse", "--verify", "--quiet", "refs/heads/none"}),
            std::unexpected(WorkspaceError{WorkspaceError::Kind::git, ""}));
  auto bad = run_git(repo, {"rev-parse", "--verify", "no-such-ref"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "fatal: Needed a single revision");

  // A folder that does not exist, or no folder name at all, never reaches git.
  for (const std::string& cwd : {box.path().string() + "/missing", std::string()}) {
    // The kind is not `io`, or the text would start with "io: "; the "git: " seen here is part of
    // the error text itself, as display() adds nothing for the other kinds.
    auto missing = run_git(cwd, {"status"});
    ASSERT_FALSE(missing) << cwd;
    EXPECT_EQ(missing.error().display(), "git: No such file or directory") << cwd;
  }
}

TEST(GitRunner, ReadsBothStreamsAtOnce) {
  GitSandbox box;
  box.repo_with_commit("r");
  // 300 kB to standard error before anything goes to standard output: a runner that read standard output
  // to its end first would wait for ever on a child blocked writing standard error.
  box.sh("r",
         "git config alias.noisy '!f() { head -c 300000 /dev/zero | tr \"\\\\0\" e >&2; head -c 200000 /dev/zero "
         "| tr \"\\\\0\" o; }; f'");
  const std::vector<std::string> args = {"noisy"};
  // Both sizes exceed the 64 KiB a Linux pipe holds by default, so the child can finish only if
  // each stream is drained while it writes.
  auto ran = run_git_process(box.path("r").string(), args, GitRun::user_action);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(ran->success());
  EXPECT_EQ(ran->err, std::string(300000, 'e'));
  EXPECT_EQ(ran->out, std::string(200000, 'o'));
}

TEST(GitRunner, EveryRunRefusesPromptsAndExtTransportsAndLookupsRunNoRepositoryCode) {
  GitSandbox box;
  box.repo_with_commit("r");
  const std::string repo = box.path("r").string();
  box.sh("r", "git config core.hooksPath /somewhere/else && git config core.fsmonitor true");
  box.sh("r", "git config alias.prompt '!printenv GIT_TERMINAL_PROMPT'");
  for (GitRun mode : {GitRun::lookup, GitRun::user_action}) {
    // `git config --get` reports the value in force for that very run, with `-c` settings
    // outranking the repository's file, so asking git shows what the runner passed to it.
    EXPECT_EQ(run_git(repo, {"config", "--get", "protocol.ext.allow"}, mode), "never");
    EXPECT_EQ(run_git(repo, {"prompt"}, mode), "0");
  }
  // Lookups: an empty hooks folder of the server's own, no filesystem monitor.
  auto hooks = run_git(repo, {"config", "--get", "core.hooksPath"}, GitRun::lookup);
  ASSERT_TRUE(hooks);
  EXPECT_NE(*hooks, "/somewhere/else");
  EXPECT_TRUE(std::filesystem::is_empty(*hooks) || *hooks == "/dev/null") << *hooks;
  // The repository says true, so "false" can only come from the runner's override.
  EXPECT_EQ(run_git(repo, {"config", "--get", "core.fsmonitor"}, GitRun::lookup), "false");
  // What the user asked for keeps the repository's own settings.
  EXPECT_EQ(run_git(repo, {"config", "--get", "core.hooksPath"}, GitRun::user_action), "/somewhere/else");
}

TEST(GitRunner, LabelledFailuresBecomeRejectedErrorsWithTheirRecord) {
  GitSandbox box;
  box.repo_with_commit("r");
  const std::string repo = box.path("r").string();
  // After `--end-of-options` git reads "nowhere" as a name even if it began with a dash.
  auto failed = run_git_labelled("GitVcsDriver.switchRef", repo, {"switch", "--end-of-options", "nowhere"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().command, "git switch --end-of-options nowhere");
  EXPECT_EQ(failed.error().cwd, repo);
  EXPECT_EQ(failed.error().detail, "fatal: invalid reference: nowhere");
  const RpcError rpc = git_command_error_to_rpc_error(failed.error());
  EXPECT_EQ(rpc.code, RpcErrorCode::rejected);
  EXPECT_EQ(rpc.message, "GitVcsDriver.switchRef: fatal: invalid reference: nowhere");
  // The text is compared whole, so the keys must come out in alphabetical order. `repo` is pasted
  // in unescaped, which holds while the sandbox path has no quote or backslash.
  EXPECT_EQ(support::to_json_text(*rpc.details),
            R"({"command":"git switch --end-of-options nowhere","cwd":")" + repo +
                R"(","detail":"fatal: invalid reference: nowhere","operation":"GitVcsDriver.switchRef"})");

  EXPECT_EQ(workspace_error_to_rpc_error(WorkspaceError{WorkspaceError::Kind::io, "Permission denied"}),
            (RpcError{RpcErrorCode::rejected, "io: Permission denied", std::nullopt}));
}

TEST(GitRunner, CountsReadAsUnsignedDecimals) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  // 18446744073709551615 is 2^64 - 1, the largest value that fits; one more must give nothing and
  // not wrap to 0. "-1" must likewise not turn into that maximum, and "1 " shows that callers have
  // to trim first.
  for (const Case& c : std::initializer_list<Case>{{"0", 0},
                                                  {"+12", 12},
                                                  {"18446744073709551615", UINT64_MAX},
                                                  {"18446744073709551616", std::nullopt},
                                                  {"-", std::nullopt},
                                                  {"-1", std::nullopt},
                                                  {"", std::nullopt},
                                                  {"+", std::nullopt},
                                                  {"1 ", std::nullopt}})
    EXPECT_EQ(read_git_count(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace kavri::server::workspace
