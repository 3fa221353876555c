/*
 * Tests the category, the read-only check, the row texts and the input summary of tools. Many of
 * the names hold words of more than one category, which pins the order in which the words are
 * tried, and the long inputs sit at or just past the limits.
 */
#include "kavri/provider/mapping/tool_classify.hpp"

#include <gtest/gtest.h>

namespace kavri::provider::mapping {
namespace {

using support::Json;

TEST(ToolClassify, FirstMatchingWordDecidesTheCategory) {
  // The mcp names that hold "write", "file" or "create" are file changes and the one with "agent"
  // is a subagent task, because those words are tried before "mcp". WebFetch and the empty name
  // hold no listed word and end in the general category.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Bash", "command_execution"},
      {"Task", "collab_agent_tool_call"},
      {"TaskOutput", "dynamic_tool_call"},
      {"Agent", "collab_agent_tool_call"},
      {"spawn_subagent", "collab_agent_tool_call"},
      {"sub-agent", "collab_agent_tool_call"},
      {"Edit", "file_change"},
      {"Write", "file_change"},
      {"MultiEdit", "file_change"},
      {"NotebookEdit", "file_change"},
      {"apply_patch", "file_change"},
      {"Read", "dynamic_tool_call"},
      {"mcp__browser__navigate", "mcp_tool_call"},
      {"mcp__fs__write_file", "file_change"},
      {"mcp__fs__read_file", "file_change"},
      {"mcp__tracker__create_issue", "file_change"},
      {"mcp__x__agent_run", "collab_agent_tool_call"},
      {"WebSearch", "web_search"},
      {"WebFetch", "dynamic_tool_call"},
      {"view_image", "image_view"},
      {"", "dynamic_tool_call"},
      {"\xC3\x84GENT", "dynamic_tool_call"},  // Ä is not A
      {"RUN_\xC3\x84_SHELL", "command_execution"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(tool_item_type_name(classify_tool(name)), type) << name;
}

TEST(ToolClassify, ReadOnlyTools) {
  // A word inside a longer name is enough for "search", as in mcp__x__search_code.
  for (std::string_view name : {"Read", "Grep", "Glob", "WebSearch", "mcp__x__search_code", "View", "read file"})
    EXPECT_TRUE(is_read_only_tool(name)) << name;
  // The lower-cased forms read_file and readfile are neither "read" nor do they hold "read file"
  // with its space.
  for (std::string_view name : {"read_file", "Write", "ReadFile", "Bash"}) EXPECT_FALSE(is_read_only_tool(name)) << name;
}

TEST(ToolClassify, TitlesAndPhaseLabelsPerCategory) {
  EXPECT_EQ(tool_title(ToolItemType::CommandExecution), "Command run");
  EXPECT_EQ(tool_phase_label(ToolItemType::CommandExecution), "Running command");
  EXPECT_EQ(tool_title(ToolItemType::CollabAgentToolCall), "Subagent task");
  EXPECT_EQ(tool_phase_label(ToolItemType::WebSearch), "Searching the web");
  EXPECT_EQ(tool_title(ToolItemType::DynamicToolCall), "Tool call");
  EXPECT_EQ(tool_phase_label(ToolItemType::ImageView), "Viewing image");
}

TEST(ToolClassify, SummaryOfAToolInput) {
  // In the second case the command is a number, so "cmd" is not tried and the whole input is
  // shown, its keys in sorted order. In the sixth the blank command leads on to the prompt. The
  // last two inputs are not objects and go straight to JSON.
  const std::tuple<std::string_view, const char*, std::string> cases[] = {
      {"Bash", R"({"command":"  ls -la  ","description":"List"})", "Bash: ls -la"},
      {"Bash", R"({"command":5,"cmd":"ls"})", R"(Bash: {"cmd":"ls","command":5})"},
      {"Bash", R"({"cmd":" pwd "})", "Bash: pwd"},
      {"Task", R"({"description":"Find the cause","prompt":"..."})", "Find the cause"},
      {"Task", R"({"description":" ","prompt":"x"})", "x"},
      {"Task", R"({"command":" ","prompt":"p"})", "p"},
      {"Read", R"({"file_path":"/a"})", R"(Read: {"file_path":"/a"})"},
      {"Read", R"("abc")", R"(Read: "abc")"},
      {"Task", R"([1])", R"(Task: [1])"},
  };
  for (const auto& [name, input, summary] : cases)
    EXPECT_EQ(summarize_tool_input(name, Json::parse(input)), summary) << input;
}

TEST(ToolClassify, SummaryCutsLongInputs) {
  // {"a":"…"} is 8 characters around the text.
  const Json exact = {{"a", std::string(392, 'x')}};
  // 392 + 8 = 400 characters is still within the limit; the "W: " before it does not count.
  EXPECT_EQ(summarize_tool_input("W", exact), "W: {\"a\":\"" + std::string(392, 'x') + "\"}");
  const Json over = {{"a", std::string(393, 'x')}};  // 401 characters of JSON
  // The 397 characters kept are the 6 before the text and 391 of the text itself.
  EXPECT_EQ(summarize_tool_input("W", over), "W: {\"a\":\"" + std::string(391, 'x') + "...");
  const Json command = {{"command", std::string(450, 'c')}};
  // A command is cut without dots, unlike the JSON.
  EXPECT_EQ(summarize_tool_input("Bash", command), "Bash: " + std::string(400, 'c'));
  const Json prompt = {{"prompt", std::string(250, 'p')}};
  // A prompt keeps 200 characters and gets neither a name nor dots.
  EXPECT_EQ(summarize_tool_input("Agent", prompt), std::string(200, 'p'));
}

}  // namespace
}  // namespace kavri::provider::mapping
