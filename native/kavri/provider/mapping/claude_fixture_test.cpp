// Whole turns as the CLI wrote them, mapped line by line the way the session pump hands them over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kavri/provider/mapping/claude_mapping_test_support.hpp"

namespace kavri::provider::mapping {
namespace {

using support::Json;
using testing::as_activity;
using testing::ClaudeMappingTest;
using testing::payload;
using testing::value;

// The driver's items of a stdout capture: control responses are the driver's own; a can_use_tool request
// becomes a permission request.
std::vector<claude::ClaudeProcessEvent> read_items(const std::string& name) {
  // KAVRI_FIXTURES_DIR is a macro that the build has to define.
  std::ifstream in(std::filesystem::path(KAVRI_FIXTURES_DIR) / "claude" / name);
  std::vector<claude::ClaudeProcessEvent> items;
  std::string line;
  while (std::getline(in, line)) {
    auto parsed = claude::parse_claude_line(line);
    if (!parsed) {
      // A line that does not parse fails the test, but reading goes on, so one run reports every
      // bad line.
      ADD_FAILURE() << parsed.error();
      continue;
    }
    if (std::holds_alternative<claude::ControlResponseMessage>(*parsed)) continue;
    if (const auto* request = std::get_if<claude::ControlRequestMessage>(&*parsed)) {
      // Only permission requests are converted; any other control request falls through and is
      // passed on as an ordinary message.
      if (const auto* permission = std::get_if<claude::PermissionRequest>(&request->body)) {
        items.push_back(claude::PermissionRequested{request->request_id, *permission});
        continue;
      }
    }
    // The move is the last use of `parsed`; the permission branch above copies instead and
    // continues before reaching it.
    items.push_back(claude::MessageEvent{std::move(*parsed)});
  }
  return items;
}

// Replays a capture through the mapper and renders the commands as short strings, so that a whole
// turn can be compared as one ordered list.
class ClaudeFixtureTest : public ClaudeMappingTest {
 protected:
  Commands run(const std::string& name) {
    open_turn(mapper_);  // the reactor opens the user's turn before it writes the prompt
    // Saved for kinds(), which needs the turn id to shorten the strings, so run() has to be called
    // first.
    turn_ = turn();
    Commands all;
    for (const auto& item : read_items(name))
      for (auto& command : map(item).commands) all.push_back(std::move(command));
    return all;
  }
  // Kinds, with message ids relative to the turn.
  std::vector<std::string> kinds(const Commands& commands) {
    std::vector<std::string> out;
    for (const auto& command : commands) {
      std::string d = testing::describe(command);
      // Replaces the first occurrence of the turn id, which differs between runs:
      // "delta:assistant:<turn id>:Running the " becomes "delta:assistant:T:Running the ". The
      // turn's second message has ":1" after the id and so reads "T:1".
      if (auto at = d.find(turn_); at != std::string::npos) d.replace(at, turn_.size(), "T");
      out.push_back(d);
    }
    return out;
  }
  std::string turn_;
};

TEST_F(ClaudeFixtureTest, ARealCliTurnWithATextAToolUseAndAResult) {
  const Commands all = run("real-turn-stdout.jsonl");
  // The comparison covers order and count as well as content, and the indexes used below are
  // positions in this list.
  EXPECT_EQ(kinds(all), (std::vector<std::string>{
                            "turn.phase",  // responding
                            "delta:assistant:T:Running the ",
                            "delta:assistant:T:command now.",
                            "complete:assistant:T",
                            "turn.phase",  // tool
                            "turn.stats",
                            "tool.started",
                            "turn.phase",  // the command is known
                            "tool.updated",
                            "context-window.updated",
                            "turn.stats",
                            "tool.completed",
                            "turn.phase",  // responding again
                            "delta:assistant:T:1:The command printe",
                            "delta:assistant:T:1:d kavri-tool-ran.",
                            "context-window.updated",
                            "turn.stats",
                            "turn.stats",
                            "complete:assistant:T:1",
                            "session:ready",
                        }));
  // Index 7 is the phase row sent once the tool's input is known; for Bash the detail shows the
  // command itself.
  EXPECT_EQ(payload(all[7])["detail"], "Bash: touch kavri-marker && echo kavri-tool-ran");
  EXPECT_EQ(payload(all[11])["output"], "kavri-tool-ran");
  EXPECT_EQ(payload(all[11])["status"], "completed");
  // Index 17 is the second of two adjacent stats rows, the one that carries the turn's cost.
  EXPECT_EQ(payload(all[17])["costUsd"], 0.000376);
  EXPECT_EQ(mapper_.provider_session_id, "1881ed8d-9aa4-43ef-bdb2-8a0e284b7ef8");
  const auto tool_rows = std::ranges::count_if(all, [](const auto& c) {
    const auto* a = std::get_if<contracts::ThreadActivityAppendCommand>(&c);
    return a && a->activity.id.str() == "tool:t1:toolu_kavri_1";
  });
  // The started, updated and completed rows, at indexes 6, 8 and 11, share the id made from thread
  // "t1" and the tool call.
  EXPECT_EQ(tool_rows, 3);
  // The side records what reached it in order, here the permission request between two status
  // messages. The request adds no entry of its own to the command list above.
  EXPECT_EQ(side_.calls, (std::vector<std::string>{"system:init", "system:status",
                                                   "permission:eb45e64b-c00a-4317-9753-a39719d75c23:Bash",
                                                   "system:status"}));
}

TEST_F(ClaudeFixtureTest, AThinkingTurnWithAStreamedReadAndItsCost) {
  const Commands all = run("thinking-turn-stdout.jsonl");
  EXPECT_EQ(kinds(all), (std::vector<std::string>{
                            "turn.phase",  // thinking
                            "reasoning.progress",
                            "reasoning.progress",  // 160 bytes in
                            "reasoning.progress",  // completed
                            "turn.phase",          // responding
                            "delta:assistant:T:I'll read ",
                            "delta:assistant:T:the file.",
                            "complete:assistant:T",
                            "turn.phase",  // tool
                            "turn.stats",
                            "tool.started",
                            "turn.phase",
                            "tool.updated",
                            "context-window.updated",
                            "turn.stats",
                            "tool.completed",
                            "turn.phase",
                            "delta:assistant:T:1:The file has 3 lines.",
                            "context-window.updated",
                            "turn.stats",
                            "turn.stats",
                            "complete:assistant:T:1",
                            "session:ready",
                        }));
  // Index 3 is the last of the three progress rows, where the summary gives the length of the
  // finished thinking.
  EXPECT_EQ(as_activity(all[3]).activity.summary, "Thought for 50 words");
  // Unlike Bash, where the command is shown, Read has its whole input object as the detail.
  EXPECT_EQ(payload(all[12])["detail"], R"(Read: {"file_path":"/work/app/config.json"})");
  EXPECT_EQ(payload(all[13])["usedTokens"], 12683);
  // The tool's output is kept exactly, with its line numbers, tabs and final newline.
  EXPECT_EQ(payload(all[15])["output"], "     1\t{\n     2\t  \"port\": 8080\n     3\t}\n");
  // Index 20 is the last stats row, with the totals for the whole turn rather than for one API
  // call.
  const Json& stats = payload(all[20]);
  EXPECT_EQ(stats["costUsd"], 0.0421);
  EXPECT_EQ(stats["apiCalls"], 2);
  EXPECT_EQ(stats["outputTokens"], 192);
  EXPECT_EQ(stats["toolCalls"], 1);
  EXPECT_EQ(stats["textChars"], 40);
  EXPECT_EQ(stats["completed"], true);
  // The turn's last command sets the session back to ready, after the final message is complete.
  EXPECT_EQ(value(all.back())["session"]["status"], "ready");
}

}  // namespace
}  // namespace kavri::provider::mapping
