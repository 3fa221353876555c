// The commit-message writer through the real claude CLI, offline against the loopback Messages API stand-in,
// which answers a one-shot run asking for a commit message by calling its answer tool with a subject ending
// in a period and a one-line body: the writer cleans them into the message.
#include <gtest/gtest.h>

#include <fstream>

#include "kavri/claude/testing/messages_api_standin.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/provider/commit_message_task.hpp"
#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::provider {
namespace {

namespace fs = std::filesystem;

TEST(RealClaudeCommitMessage, TheWriterCleansTheModelsAnswer) {
  const auto program = claude::testing::real_claude_program();
  ASSERT_TRUE(fs::exists(program)) << program << " is missing: run npm ci first";
  testing::RuntimeFixture fx;
  server::workspace::testing::GitSandbox box;
  box.repo_with_commit("repo");
  box.write("repo/login.js", "if (!password) return;\n");
  box.sh("repo", "git add login.js");
  box.write("settings.json", R"({"textGenerationModelSelection":{"instanceId":"claudeAgent","model":"claude-sonnet-4-5"}})");
  fs::create_directories(box.path() / "claude-home" / ".claude");
  auto standin = fx.run(claude::testing::start_messages_api_standin(box.path() / "requests.jsonl"));

  CommitWriterLaunch launch;
  launch.program = program;
  launch.env = {{"ANTHROPIC_BASE_URL", standin.base_url},
                {"ANTHROPIC_API_KEY", "sk-kavri-test"},
                {"DISABLE_TELEMETRY", "1"},
                {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                {"HOME", (box.path() / "claude-home").string()},
                {"CLAUDE_CONFIG_DIR", (box.path() / "claude-home" / ".claude").string()}};
  auto message = fx.run(generate_commit_message(launch, box.path() / "settings.json", box.path("repo").string(), {}));
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, "Fix the login form\n\nCheck the password field before sending.");

  // The model saw the staged diff and the commit schema's answer tool.
  std::ifstream record(standin.record);
  bool saw_diff = false, saw_answer_tool = false;
  for (std::string line; std::getline(record, line);) {
    if (line.find("if (!password) return;") != std::string::npos) saw_diff = true;
    if (line.find(R"("required":["subject","body"])") != std::string::npos) saw_answer_tool = true;
  }
  EXPECT_TRUE(saw_diff);
  EXPECT_TRUE(saw_answer_tool);
}

}  // namespace
}  // namespace kavri::provider
