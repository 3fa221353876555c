/*
 * Holds the compiled-in catalogue and the name mapping to one hand-written table of facts, so that
 * the two cannot drift apart unnoticed. The catalogue tests check structure, shared schemas and
 * written form; the mapping test reuses the same table for the names that must match and adds
 * names that must not.
 */
#include "kavri/server/mcp/preview_tools.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kavri::server::mcp {
namespace {

using support::Json;

// What is expected of one tool, joining its mapping (operation, timeout) with its catalogue entry
// (title, hints, required members).
struct ToolFacts {
  const char* name;
  const char* operation;
  bool timeout;
  const char* title;
  bool read_only;
  bool destructive;
  bool idempotent;
  std::vector<std::string> required;
};

// Rows stand in catalogue order, because the first test compares by position.
const std::vector<ToolFacts>& catalogue_facts() {
  static const std::vector<ToolFacts> facts = {
      {"preview_status", "status", false, "Get preview status", true, false, true, {}},
      {"preview_open", "open", false, "Open browser preview", false, true, false, {}},
      {"preview_navigate", "navigate", true, "Navigate browser preview", false, false, false, {}},
      {"preview_resize", "resize", true, "Resize browser viewport", false, false, true, {"mode"}},
      {"preview_set_appearance", "setColorScheme", false, "Set preview appearance", false, false, true, {"colorScheme"}},
      {"preview_snapshot", "snapshot", false, "Inspect browser page", true, false, true, {}},
      {"preview_click", "click", true, "Click preview page", false, true, false, {}},
      {"preview_type", "type", true, "Type into preview page", false, true, false, {"text"}},
      {"preview_press", "press", false, "Press key in preview page", false, true, false, {"key"}},
      {"preview_scroll", "scroll", false, "Scroll preview page", false, false, false, {}},
      {"preview_evaluate", "evaluate", false, "Evaluate JavaScript in preview", false, true, false, {"expression"}},
      {"preview_wait_for", "waitFor", true, "Wait for preview page condition", true, false, true, {}},
  };
  return facts;
}

TEST(PreviewToolCatalogue, ListsTheTwelveToolsInOrderWithTheirAnnotations) {
  const Json& tools = load_preview_tools();
  ASSERT_TRUE(tools.is_array());
  const auto& facts = catalogue_facts();
  // Stops the test on a difference in size, because the loop below uses positions of facts to
  // index tools.
  ASSERT_EQ(tools.size(), facts.size());
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const Json& tool = tools[i];
    const ToolFacts& want = facts[i];
    SCOPED_TRACE(want.name);
    std::set<std::string> members;
    for (const auto& [key, value] : tool.items()) members.insert(key);
    // Comparing the full set catches an extra member as well as a missing one.
    EXPECT_EQ(members, (std::set<std::string>{"annotations", "description", "inputSchema", "name"}));
    EXPECT_EQ(tool["name"], want.name);
    EXPECT_TRUE(tool["description"].is_string());
    // openWorldHint is the same for all tools, so it is written here and has no field in
    // ToolFacts.
    const Json annotations{{"title", want.title},           {"readOnlyHint", want.read_only},
                           {"destructiveHint", want.destructive}, {"idempotentHint", want.idempotent},
                           {"openWorldHint", true}};
    EXPECT_EQ(tool["annotations"], annotations);
    const Json& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    EXPECT_EQ(schema["additionalProperties"], false);
    EXPECT_TRUE(schema["properties"].contains("tabId"));
    // A tool without required members must leave `required` out altogether; an empty array would
    // fail. For preview_resize the expected value is ["mode"].
    if (want.required.empty()) EXPECT_FALSE(schema.contains("required"));
    else EXPECT_EQ(schema["required"], Json(want.required));
    // Every required member is a property, and the flag of the mapping matches the schema.
    for (const auto& name : want.required) EXPECT_TRUE(schema["properties"].contains(name)) << name;
    // A tool whose mapping uses the timeout must offer `timeoutMs`, and one that ignores it must
    // not advertise it.
    EXPECT_EQ(schema["properties"].contains("timeoutMs"), want.timeout);
  }
}

TEST(PreviewToolCatalogue, TimeoutAndTabSchemasAreTheCataloguesOwn) {
  const Json& tools = load_preview_tools();
  // The same sentence appears three times in the expected schema: in the inner limit, on the
  // integer and on the whole property.
  const std::string t = "Maximum wait in milliseconds. Defaults to 15000; maximum 60000.";
  // Together the limits admit the integers 1 to 60000, or null.
  const Json timeout = Json::parse(R"({"anyOf":[{"allOf":[{"exclusiveMinimum":0},{"description":")" + t +
                                   R"(","maximum":60000}],"description":")" + t +
                                   R"(","type":"integer"},{"type":"null"}],"description":")" + t + R"("})");
  const Json tab = Json::parse(
      R"({"anyOf":[{"type":"string"},{"type":"null"}],"description":"Exact collaborative browser tab to target. Omit to use this agent session's current tab."})");
  std::size_t with_timeout = 0;
  std::size_t with_schema_description = 0;
  for (const Json& tool : tools) {
    const Json& properties = tool["inputSchema"]["properties"];
    EXPECT_EQ(properties["tabId"], tab) << tool["name"];
    if (properties.contains("timeoutMs")) {
      ++with_timeout;
      EXPECT_EQ(properties["timeoutMs"], timeout) << tool["name"];
    }
    if (tool["inputSchema"].contains("description")) ++with_schema_description;
  }
  // The five are navigate, resize, click, type and wait_for, the rows marked true in
  // catalogue_facts. The count also keeps the check inside the loop from passing merely because no
  // tool had the property.
  EXPECT_EQ(with_timeout, 5u);
  EXPECT_EQ(with_schema_description, 3u);
  // The example hosts are ours; the loopback example stays.
  const std::string document(preview_tools_document());
  // Looks in the raw document, since these examples sit inside longer texts that the other tests
  // do not compare.
  EXPECT_NE(document.find("{url:'https://example.com'}"), std::string::npos);
  EXPECT_NE(document.find("such as example.com or localhost:5173"), std::string::npos);
}

TEST(PreviewToolCatalogue, WritesCompactlyInByteOrder) {
  const std::string text = support::to_json_text(load_preview_tools());
  // "annotations" comes before "description", and the hints inside it are sorted as well, whatever
  // order the document uses.
  EXPECT_TRUE(text.starts_with(R"([{"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":true,"readOnlyHint":true,"title":"Get preview status"},"description":"Report whether)"))
      << text.substr(0, 200);
  // A line break inside a string is written as an escape, so a raw one could only come from
  // indented output.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The same value whether read from the document or from its compact text.
  EXPECT_EQ(support::parse_json(text).value(), load_preview_tools());
}

TEST(MapPreviewTool, MapsExactNamesOnly) {
  for (const ToolFacts& facts : catalogue_facts())
    EXPECT_EQ(map_preview_tool(facts.name), (PreviewToolMapping{facts.operation, facts.timeout})) << facts.name;
  // Near misses: other letter case, a blank at either end, a bare prefix, and "status", which is
  // an operation name but not a tool name. The recording names must stay unmapped, so adding such
  // a tool would fail here.
  for (const char* name : {"Preview_status", "preview_status ", " preview_status", "PREVIEW_CLICK", "preview_recordingStart",
                           "preview_recording_start", "recordingStop", "preview_", "status", ""})
    EXPECT_EQ(map_preview_tool(name), std::nullopt) << name;
}

}  // namespace
}  // namespace kavri::server::mcp
