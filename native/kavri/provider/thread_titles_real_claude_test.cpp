// Title generation through the real claude CLI, offline against the loopback Messages API stand-in, which
// answers a one-shot run by calling the answer tool the request offers with a quoted title ending in a
// period: the run yields that object and the first-title task dispatches the cleaned title.
#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include <fstream>

#include "kavri/claude/one_shot.hpp"
#include "kavri/claude/testing/messages_api_standin.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/provider/thread_titles.hpp"

namespace kavri::provider {
namespace {

namespace fs = std::filesystem;
using support::Json;

TEST(RealClaudeTitles, AOneShotRunAnswersAndTheFirstTitleIsDispatched) {
  const auto program = claude::testing::real_claude_program();
  ASSERT_TRUE(fs::exists(program)) << program << " is missing: run npm ci first";
  testing::RuntimeFixture fx;
  server::testing::TempDir dir;
  fs::create_directories(dir.path() / "home" / ".claude");
  fs::create_directories(dir.path() / "work");
  auto standin = fx.run(claude::testing::start_messages_api_standin(dir.path() / "requests.jsonl"));

  TitleRun run;
  run.program = program;
  run.cwd = dir.path() / "work";
  run.env = {{"ANTHROPIC_BASE_URL", standin.base_url},
             {"ANTHROPIC_API_KEY", "sk-kavri-test"},
             {"DISABLE_TELEMETRY", "1"},
             {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
             {"HOME", (dir.path() / "home").string()},
             {"CLAUDE_CONFIG_DIR", (dir.path() / "home" / ".claude").string()}};
  run.model = "claude-sonnet-4-5";
  run.thread_id = "t1";
  std::vector<contracts::OrchestrationCommand> sent;
  run.dispatch = [&sent](contracts::OrchestrationCommand command) -> boost::asio::awaitable<void> {
    sent.push_back(std::move(command));
    co_return;
  };

  claude::OneShotRequest request;
  request.prompt = first_title_prompt("Fix the login form");
  request.program = run.program;
  request.cwd = run.cwd;
  request.env = run.env;
  request.schema = std::string(kTitleSchema);
  request.model = run.model;
  auto answer = fx.run(claude::run_structured_claude(std::move(request)));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json::parse(R"({"title":"\"Fix login.\""})"));

  fx.run(run_first_title_task(run, "Fix the login form"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<contracts::ThreadMetaUpdateCommand>(sent[0]).title, "Fix login");

  // The stand-in saw the prompt and the schema's answer tool.
  std::ifstream record(standin.record);
  bool saw_prompt = false, saw_answer_tool = false;
  for (std::string line; std::getline(record, line);) {
    if (line.find("for a coding conversation that starts with the user message below") != std::string::npos &&
        line.find("Fix the login form") != std::string::npos)
      saw_prompt = true;
    if (line.find(R"("required":["title"])") != std::string::npos) saw_answer_tool = true;
  }
  EXPECT_TRUE(saw_prompt);
  EXPECT_TRUE(saw_answer_tool);
}

}  // namespace
}  // namespace kavri::provider
