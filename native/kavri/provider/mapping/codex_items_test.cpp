/*
 * Checks the type lookup, the titles and the payloads of tool items on small JSON literals,
 * without a mapper or a process. The payload tests go through codex_item_payload, the one public
 * way to reach the detail rules, so each detail case also passes the length limit.
 */
#include "kavri/provider/mapping/codex_items.hpp"

#include <gtest/gtest.h>

namespace kavri::provider::mapping {
namespace {

TEST(CodexItems, ItemTypesAreTheSevenToolKindsExactly) {
  EXPECT_EQ(parse_codex_item_type("commandExecution"), ToolItemType::CommandExecution);
  EXPECT_EQ(parse_codex_item_type("dynamicToolCall"), ToolItemType::DynamicToolCall);
  EXPECT_EQ(parse_codex_item_type("webSearch"), ToolItemType::WebSearch);
  // The match is case-sensitive, and agentMessage and reasoning are item types that
  // codex_messages.cpp handles on its own, not as tools.
  for (std::string_view other : {"CommandExecution", "agentMessage", "reasoning", ""})
    EXPECT_FALSE(parse_codex_item_type(other)) << other;
  EXPECT_EQ(codex_item_title(Json::parse(R"({"type":"collabAgentToolCall"})")), "Subagent task");
  EXPECT_EQ(codex_item_title(Json::parse(R"({"type":"imageView"})")), "Image view");
}

TEST(CodexItems, PayloadCarriesTheItemAndTheCallersExtras) {
  const Json item = Json::parse(R"({"type":"commandExecution","id":"c7","command":" ls -la ","exitCode":null})");
  // The "status" here must win over the "completed" argument. The exitCode of 0 lands at the top
  // level, while the item's own null stays untouched under data.input.
  const Json extra = Json::parse(R"({"output":"x","exitCode":0,"status":"overridden"})");
  const Json payload = codex_item_payload(item, "completed", &extra);
  EXPECT_EQ(payload, Json::parse(R"({"itemType":"command_execution","toolCallId":"c7","status":"overridden",
      "data":{"toolName":"commandExecution","input":)" + item.dump() + R"(},"detail":"ls -la","output":"x","exitCode":0})"));
  // The id is kept as received, null when missing.
  EXPECT_EQ(codex_item_payload(Json::parse(R"({"type":"imageView","id":5})"), "inProgress")["toolCallId"], 5);
  EXPECT_TRUE(codex_item_payload(Json::parse(R"({"type":"imageView","path":"a.png"})"), "inProgress")["toolCallId"].is_null());
}

TEST(CodexItems, DetailFollowsTheKindsRulesThenTheCommonKeys) {
  // Longer than the 400-character limit, so that the expected detail is a real cut.
  const std::string long_command(500, 'x');
  struct Case {
    const char* name;
    Json item;
    std::optional<std::string> detail;
  };
  // Blank values count as missing: a server of two spaces falls through to the tool name, and an
  // empty query to the one inside "action". Among file changes, the blank path, the entry without
  // a path and the bare string "c.rs" add nothing. A non-string prompt gives no detail.
  const std::vector<Case> cases = {
      {"mcp server and tool", Json::parse(R"({"type":"mcpToolCall","server":"fs","tool":"read"})"), "fs \u00b7 read"},
      {"mcp tool only", Json::parse(R"({"type":"mcpToolCall","server":"  ","tool":"read"})"), "read"},
      {"web search query", Json::parse(R"({"type":"webSearch","query":" dogs "})"), "dogs"},
      {"web search action query",
       Json::parse(R"({"type":"webSearch","query":"","action":{"type":"search","query":" cats "}})"), "cats"},
      {"file change paths",
       Json::parse(R"({"type":"fileChange","changes":[{"path":"a.rs"},{"path":"  "},{"kind":"add"},{"path":"b.rs"},"c.rs"]})"),
       "a.rs, b.rs"},
      {"file change without paths", Json::parse(R"({"type":"fileChange","changes":[{}],"title":"Edit"})"), "Edit"},
      {"long command", Json{{"type", "commandExecution"}, {"command", long_command}}, long_command.substr(0, 400)},
      {"first common key", Json::parse(R"({"type":"dynamicToolCall","summary":"s","title":" t ","tool":"x"})"), "t"},
      {"nothing usable", Json::parse(R"({"type":"collabAgentToolCall","prompt":7})"), std::nullopt},
  };
  // Without a detail the key itself must be absent, not null or empty.
  for (const Case& c : cases) {
    const Json payload = codex_item_payload(c.item, "inProgress");
    if (c.detail)
      EXPECT_EQ(payload.value("detail", ""), *c.detail) << c.name;
    else
      EXPECT_FALSE(payload.contains("detail")) << c.name;
  }
  // Each of these characters takes two bytes, so 450 of them are 900 bytes. A limit of 400
  // characters keeps 800 bytes; a limit counted in bytes would keep 400.
  std::string accented;
  for (int i = 0; i < 450; ++i) accented += "\xc3\xa9";  // é
  const Json payload = codex_item_payload(Json{{"type", "dynamicToolCall"}, {"prompt", accented}}, "inProgress");
  EXPECT_EQ(payload["detail"].get<std::string>(), accented.substr(0, 800));
}

}  // namespace
}  // namespace kavri::provider::mapping
