#include "kavri/server/integration/summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::server::integration {
namespace {

const std::vector<std::string> kRoots{"/work/app"};

std::optional<std::string> no_agents(std::string_view) { return std::nullopt; }

Json claude_payload(std::string_view tool, Json input, std::string output = {}) {
  return Json{{"data", {{"toolName", tool}, {"input", std::move(input)}}}, {"output", std::move(output)}};
}

Json codex_payload(std::string_view type, Json item) { return Json{{"itemType", type}, {"data", {{"item", std::move(item)}}}}; }

struct PhraseCase {
  const char* name;
  Json payload;
  std::string running;
  std::string finished;
  std::string kind;
};

TEST(ToolSummaries, RunningAndFinishedPhrases) {
  const std::vector<PhraseCase> cases{
      {"mcp tool", claude_payload("mcp__github__create_issue", Json::object()), "Using github create_issue",
       "Used github create_issue", "mcp"},
      {"mcp name without a tool part", claude_payload("mcp__srv", Json::object()), "Using mcp__srv", "Used mcp__srv", "mcp"},
      {"mcp name with an empty tool part", claude_payload("mcp__srv__", Json::object()), "Using mcp__srv__", "Used mcp__srv__", "mcp"},
      {"blank command", claude_payload("Bash", {{"command", "  "}}), "Running a command", "Ran a command", "command"},
      {"command with a secret", claude_payload("Bash", {{"command", "git push https://me:hunter2@host/r.git"}}),
       "Running git push https://***@host/r.git", "Ran a command: git push https://***@host/r.git", "command"},
      {"read inside the workspace", claude_payload("Read", {{"file_path", "/work/app/src/main.cpp"}}), "Reading src/main.cpp",
       "Read src/main.cpp", "read"},
      {"read of the root", claude_payload("Read", {{"file_path", " /work/app "}}), "Reading .", "Read .", "read"},
      {"monitor by command", claude_payload("Monitor", {{"command", "tail -f log"}}), "Watching tail -f log",
       "Started a monitor: tail -f log", "command"},
      {"monitor without members", claude_payload("Monitor", Json::object()), "Starting a monitor", "Started a monitor", "command"},
      {"task by type", claude_payload("Task", {{"description", " "}, {"subagent_type", "reviewer"}}), "Running agent: reviewer",
       "Ran an agent: reviewer", "agent"},
      {"background agent", claude_payload("Agent", {{"description", "Scan"}, {"run_in_background", true}}), "Running agent: Scan",
       "Started a background agent: Scan", "agent"},
      {"todo list", claude_payload("TodoWrite", {{"todos", {{{"status", "completed"}}, {{"status", "pending"}}, {{"status", "in_progress"}}}}}),
       "Updating the todo list", "Updated the todo list (1/3 done)", "todo"},
      {"todo list without todos", claude_payload("TodoWrite", Json::object()), "Updating the todo list",
       "Updated the todo list (0/0 done)", "todo"},
      {"task status", claude_payload("TaskUpdate", {{"taskId", 7}, {"status", "in_progress"}}), "Updating the todo list",
       "Marked task #7 in progress", "todo"},
      {"glob without pattern", claude_payload("Glob", {{"pattern", ""}}), "Searching for files",
       "Searched for files matching \"\"", "search"},
      {"grep in a folder", claude_payload("Grep", {{"pattern", "TODO"}, {"path", "/work/app/src"}}), "Searching for \"TODO\"",
       "Searched for \"TODO\" in src", "search"},
      {"skill", claude_payload("Skill", {{"skill", "pdf"}}), "Using the pdf skill", "Used the pdf skill", "other"},
      {"message to main", claude_payload("SendMessage", {{"to", "main"}}), "Messaging the main thread",
       "Sent a message to the main thread", "agent"},
      {"message by recipient member", claude_payload("SendMessage", {{"to", " "}, {"recipient", "worker-2"}}), "Messaging worker-2",
       "Sent a message to worker-2", "agent"},
      {"unknown tool", claude_payload("Frobnicate", Json::object()), "Using Frobnicate", "Used Frobnicate", "other"},
      {"codex command in a wrapper", codex_payload("command_execution", {{"command", "/bin/bash -lc 'npm test'"}}),
       "Running npm test", "Ran a command: npm test", "command"},
      {"codex edits of one path twice", codex_payload("file_change", {{"changes", {{{"path", "/work/app/a.c"}}, {{"path", "/work/app/a.c"}}}}}),
       "Editing files", "Edited 2 files", "edit"},
      {"codex edit of one path", codex_payload("file_change", {{"changes", {{{"path", "/work/app/a.c"}}}}}), "Editing files",
       "Edited a.c", "edit"},
      {"codex mcp call", codex_payload("mcp_tool_call", {{"server", "github"}, {"tool", "search"}}), "Using github search",
       "Used github search", "mcp"},
      {"codex image without path", codex_payload("image_view", Json::object()), "Viewing an image", "Viewed an image", "read"},
      {"codex unknown item", codex_payload("dynamic_tool_call", Json::object()), "Using a tool", "Used a tool", "other"},
      {"not an object", Json("text"), "Using a tool", "Used a tool", "other"},
      {"tool name wins over item type", Json{{"itemType", "web_search"}, {"data", {{"toolName", "LS"}}}}, "Listing a folder",
       "Listed a folder", "read"},
  };
  for (const PhraseCase& c : cases) {
    EXPECT_EQ(describe_running_tool(c.payload, kRoots, no_agents), c.running) << c.name;
    const ToolSummary summary = summarize_completed_item(c.payload, kRoots, no_agents);
    EXPECT_EQ(summary.text, c.finished) << c.name;
    EXPECT_EQ(summary.kind, c.kind) << c.name;
  }
}

TEST(ToolSummaries, LongCommandIsClippedTo80Characters) {
  const std::string command(100, 'x');
  EXPECT_EQ(describe_running_tool(claude_payload("Bash", {{"command", command}}), kRoots, no_agents),
            "Running " + std::string(79, 'x') + "\u2026");
  // Only the Codex wrapper is taken off; a Claude command keeps it.
  EXPECT_EQ(describe_running_tool(claude_payload("Bash", {{"command", "bash -lc 'ls'"}}), kRoots, no_agents), "Running bash -lc 'ls'");
}

TEST(ToolSummaries, EditCountsAndPaths) {
  const ToolSummary same = summarize_completed_item(claude_payload("Edit", {{"old_string", "a"}, {"new_string", "a"}}), kRoots, no_agents);
  EXPECT_EQ(same.text, "Edited a file (+0 -0)");
  EXPECT_EQ(same.path, std::nullopt);
  const ToolSummary multi = summarize_completed_item(
      claude_payload("MultiEdit", {{"file_path", "/work/app/x.h"},
                                   {"edits", {{{"old_string", "a"}, {"new_string", "a\nb"}}, {{"old_string", "c"}, {"new_string", "c\nd"}}, 5}}}),
      kRoots, no_agents);
  EXPECT_EQ(multi.text, "Edited x.h (+2 -0)");
  EXPECT_EQ(multi.path, "x.h");
  EXPECT_EQ(tool_summary_json(multi), (Json{{"kind", "edit"}, {"text", "Edited x.h (+2 -0)"}, {"path", "x.h"}, {"counts", {{"added", 2}, {"removed", 0}}}}));
  EXPECT_EQ(tool_summary_json(summarize_edit(std::nullopt, 0, 0))["path"], nullptr);
  EXPECT_EQ(sum_edit_line_changes(Json::array()), (LineChanges{0, 0}));
}

TEST(ToolSummaries, ReadAndWriteLineCounts) {
  const Json read_input{{"file_path", "/work/app/notes.txt"}, {"limit", 50}};
  const ToolSummary numbered = summarize_completed_item(claude_payload("Read", read_input, "     1\tfirst\n     2\u2192second\n"), kRoots, no_agents);
  EXPECT_EQ(numbered.text, "Read 2 lines of notes.txt");
  EXPECT_EQ(numbered.counts, (ToolCounts{2, {}, {}}));
  const ToolSummary plain = summarize_completed_item(claude_payload("Read", read_input, "no numbers here"), kRoots, no_agents);
  EXPECT_EQ(plain.text, "Read notes.txt");
  EXPECT_EQ(plain.counts, std::nullopt);
  const ToolSummary large = summarize_completed_item(claude_payload("Read", read_input, std::string(4000, 'z')), kRoots, no_agents);
  EXPECT_EQ(large.text, "Read 50 lines of notes.txt");
  const ToolSummary one = summarize_completed_item(claude_payload("Read", Json::object(), "1\tonly"), kRoots, no_agents);
  EXPECT_EQ(one.text, "Read 1 line of a file");
  const ToolSummary empty = summarize_completed_item(claude_payload("Write", {{"file_path", "/tmp/x"}, {"content", ""}}), kRoots, no_agents);
  EXPECT_EQ(empty.text, "Wrote 0 lines to /tmp/x");
  EXPECT_EQ(empty.counts, (ToolCounts{0, {}, {}}));
}

TEST(ToolSummaries, RecipientNamedByTheLookup) {
  const AgentNameLookup agents = [](std::string_view id) -> std::optional<std::string> {
    if (id == "a1") return "Code reviewer";
    return std::nullopt;
  };
  EXPECT_EQ(describe_recipient(Json{{"agentId", "a1"}}, agents), "the \"Code reviewer\" agent");
  EXPECT_EQ(describe_recipient(Json{{"name", 3}}, agents), std::nullopt);
}

TEST(ToolSummaryHelpers, SummaryTextAndValues) {
  EXPECT_EQ(pick_summary_text(std::string("kept"), Json{{"summary", "x"}}), "kept");
  EXPECT_EQ(pick_summary_text(std::nullopt, Json{{"summary", " "}, {"detail", " d "}}), "d");
  EXPECT_EQ(pick_summary_text(std::nullopt, Json{{"other", "x"}}), std::nullopt);
  EXPECT_EQ(stringify_json_value(Json(" 42 ")), "42");
  EXPECT_EQ(stringify_json_value(Json(42)), "42");
  EXPECT_EQ(stringify_json_value(Json{{"b", 1}, {"a", {true, nullptr}}}), R"({"a":[true,null],"b":1})");
}

}  // namespace
}  // namespace kavri::server::integration
