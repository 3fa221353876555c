/*
 * Drives the commit-message writer from settings file to finished message, with a real git
 * repository in a sandbox and a shell script in place of the Claude CLI. SetUp stages one change
 * and writes the settings; a test then builds the script with cli() and runs the coroutine to its
 * end through generate(), or calls the installed hook. The script saves its standard input as
 * `stdin` beside itself, so tests can read the prompt that was sent, or learn from the missing
 * file that the model was not started.
 */
#include "kavri/provider/commit_message_task.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kavri/provider/commit_writer.hpp"
#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::provider {
namespace {

namespace fs = std::filesystem;

using testing::read_text;

// A repository with a staged change, a fake claude CLI that keeps its standard input and prints a given
// output, and writer settings naming a Claude model.
class CommitMessageTask : public ::testing::Test {
 protected:
  // The empty commit adds a second subject to the history without touching the tree, so a.txt
  // stays the only staged path.
  void SetUp() override {
    box_.repo_with_commit("repo");
    box_.sh("repo", "git commit -q --allow-empty -m 'Second subject'");
    box_.write("repo/a.txt", "two\n");
    box_.sh("repo", "git add a.txt");
    settings("repo_conventions");
  }
  // `mode` is spliced into the JSON unescaped, so it must hold no quotes or backslashes.
  void settings(const std::string& mode) {
    box_.write("settings.json",
               R"({"sourceControlWriterModelSelection":{"instanceId":"claudeAgent","model":"claude-sonnet-4-5"},)"
               R"("sourceControlWritingStyle":{"mode":")" + mode + R"("}})");
  }
  // The CLI prints `output` after reading its input (after `pause` seconds).
  CommitWriterLaunch cli(const std::string& output, int pause = 0) {
    const auto program = box_.path() / "claude";
    // `output` stands between single quotes in the script and so must contain none itself. The
    // '%s' format keeps printf from interpreting percent signs and backslashes, which lets JSON
    // escapes such as \" arrive unchanged.
    std::ofstream(program) << "#!/bin/sh\ncat > \"$(dirname \"$0\")/stdin\"\n"
                           << (pause ? "sleep " + std::to_string(pause) + "\n" : "") << "printf '%s' '" << output
                           << "'\n";
    ::chmod(program.c_str(), 0755);
    // With no timer source given, the run takes the default timers, which ASlowModelRunsOutOfTime
    // replaces for its scope.
    return CommitWriterLaunch{program, {}, nullptr};
  }
  std::expected<std::string, std::string> generate(CommitWriterLaunch launch, std::vector<std::string> paths = {}) {
    return server::testing::run_coroutine(generate_commit_message(std::move(launch), box_.path() / "settings.json",
                                                                  box_.path("repo").string(), std::move(paths)));
  }

  server::workspace::testing::GitSandbox box_;
};

TEST_F(CommitMessageTask, AGoodAnswerBecomesTheCleanedMessage) {
  const auto message =
      generate(cli(R"({"type":"result","structured_output":{"subject":"Add the parser.","body":"Reads both forms.  "}})"));
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, "Add the parser\n\nReads both forms.");
  // The prompt holds the recent subjects, the staged summary and the diff.
  const std::string prompt = read_text(box_.path() / "stdin");
  // The expected summary and diff are taken from git after the run, which works because writing a
  // message leaves the index as it was. Subjects come newest first.
  EXPECT_EQ(prompt, build_commit_prompt("repo_conventions", "", {"Second subject", "one"},
                                        box_.out("repo", "git diff --cached --stat"),
                                        box_.out("repo", "git diff --cached --no-color")));
  // Without a body: the subject alone; another style: no recent subjects.
  settings("conventional_commits");
  // The answer has no `body` at all, although the schema requires one; that is accepted and gives
  // no trailing blank line.
  EXPECT_EQ(generate(cli(R"({"structured_output":{"subject":"feat: add parser"}})")), "feat: add parser");
  EXPECT_EQ(read_text(box_.path() / "stdin").find("Second subject"), std::string::npos);
}

TEST_F(CommitMessageTask, UnusableAnswersAreLoggedFailures) {
  struct Case {
    std::string output;
    std::string failure;  // its start
  };
  // The second case is a quoted space: stripping the quotes leaves " ", which only the last trim
  // empties. A subject of the wrong type has its own failure text.
  const std::vector<Case> cases = {
      {R"({"structured_output":{"subject":"   ","body":"x"}})", "the model answered with an empty subject"},
      {R"({"structured_output":{"subject":"\" \"","body":"x"}})", "the model answered with an empty subject"},
      {R"({"structured_output":{"subject":3}})", "the model answered without a subject"},
      {"not json", "claude printed something other than JSON: "},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps the count of one line from including earlier failures.
    support::log::Capture capture;
    const auto message = generate(cli(c.output));
    ASSERT_FALSE(message) << c.output;
    EXPECT_TRUE(message.error().starts_with(c.failure)) << message.error();
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.lines()[0].starts_with("WARN kavri_server::gitactions: commit message generation failed error="))
        << capture.lines()[0];
    EXPECT_NE(capture.lines()[0].find("cwd=" + box_.path("repo").string()), std::string::npos);
  }
}

TEST_F(CommitMessageTask, ASlowModelRunsOutOfTime) {
  // The speed-up applies to the writer's timers only; the script's 30 second sleep is real and far
  // outlasts the 0.3 s.
  support::process::FastTimers fast(600);  // 180 s pass in 0.3 s
  support::process::ScopedTimers scoped(fast);
  support::log::Capture capture;
  EXPECT_EQ(generate(cli("{}", 30)).error(), "the model did not answer within 180 seconds");
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(CommitMessageTask, NoModelOrNothingStagedStopsBeforeTheModel) {
  support::log::Capture capture;
  // A writer the user picked that cannot write: another agent's model.
  box_.write("settings.json", R"({"sourceControlWriterModelSelection":{"instanceId":"codex","model":"gpt-5.2"}})");
  EXPECT_EQ(generate(cli("{}")).error(),
            "no Claude model is selected for writing commit messages; pick one under Settings, General, Source "
            "control writer");
  // Brings back a usable Claude model, so that the next two refusals can only come from the staged
  // changes.
  settings("custom");
  EXPECT_EQ(generate(cli("{}"), {"b.txt"}).error(), "nothing is staged");  // only a.txt is staged
  box_.sh("repo", "git reset -q");
  EXPECT_EQ(generate(cli("{}")).error(), "nothing is staged");
  // Creating `stdin` is the script's first act, so its absence covers all three calls above.
  EXPECT_FALSE(fs::exists(box_.path() / "stdin"));
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(CommitMessageTask, AFreshInstallWritesWithTheDefaultModel) {
  fs::remove(box_.path() / "settings.json");  // nothing chosen yet
  auto launch = cli(R"({"structured_output":{"subject":"Fresh","body":""}})");
  {
    // the same CLI, noting the arguments it was started with
    const std::string script = read_text(launch.program);
    // Puts the argument dump between the #! line and the rest. Rewriting the existing file keeps
    // its execute permission.
    std::ofstream(launch.program, std::ios::trunc) << script.substr(0, script.find('\n') + 1)
                                                   << "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                                                   << script.substr(script.find('\n') + 1);
  }
  EXPECT_EQ(generate(launch), "Fresh");
  const std::string args = read_text(box_.path() / "args");
  // Arguments are stored one per line, so the match needs the model directly after its flag, and
  // the final line feed rules out a longer model id.
  EXPECT_NE(args.find("--model\nclaude-haiku-4-5\n"), std::string::npos) << args;
}

TEST_F(CommitMessageTask, TheHookWritesWithTheStatesSettings) {
  server::methods::MethodHooks hooks;
  add_commit_message_writer(hooks, cli(R"({"structured_output":{"subject":"Hooked","body":""}})"));
  ASSERT_TRUE(hooks.write_commit_message);
  fs::create_directories(box_.path() / "state");
  // The hook is given a state instead of a settings path, so the file must lie in the state's
  // directory.
  fs::copy_file(box_.path() / "settings.json", box_.path() / "state" / "settings.json");
  auto state = server::workspace::testing::state_with_project(box_.path() / "state", box_.path("repo").string());
  ASSERT_TRUE(state);
  EXPECT_EQ(server::testing::run_coroutine(hooks.write_commit_message(state, box_.path("repo").string(), {})),
            "Hooked");
}

}  // namespace
}  // namespace kavri::provider
