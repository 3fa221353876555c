/*
 * Pins the observable rules of the diagnostics, JSON field and session error helpers with literal
 * inputs. The Json comparisons cover whole objects, so an extra or missing member fails them as
 * well as a wrong value.
 */
#include "kavri/provider/session_diagnostics.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/session_errors.hpp"

namespace kavri::provider {
namespace {

using support::Json;

// "heapdump" inside a path and "panicked" inside a word show that marks need no word boundary; the
// empty line shows that no text means no crash.
TEST(LooksLikeCrash, MarkersAnywhereInAnyAsciiCase) {
  for (auto line : {"FATAL: out of memory", "Error: boom", "/home/u/heapdump/x", "process was killed",
                    "Unhandled promise rejection", "thread panicked"})
    EXPECT_TRUE(looks_like_crash(line)) << line;
  for (auto line : {"warning: --foo is deprecated, use --bar", "", "all good"})
    EXPECT_FALSE(looks_like_crash(line)) << line;
}

TEST(McpServerStatus, NormalisesNameStatusAndOptionalMembers) {
  auto status = [](std::string_view text) { return normalize_mcp_server_status(Json::parse(text)); };
  EXPECT_EQ(status(R"({"name":" fs ","status":" failed "})"), Json::parse(R"({"name":"fs","status":"failed"})"));
  // Case matters for the status, unlike for crash marks: "Connected" falls back to "pending" just
  // as an unknown word or a missing member does.
  EXPECT_EQ((*status(R"({"name":"a","status":"Connected"})"))["status"], "pending");
  EXPECT_EQ((*status(R"({"name":"a","status":"weird"})"))["status"], "pending");
  EXPECT_EQ((*status(R"({"name":"a"})"))["status"], "pending");
  EXPECT_EQ(status(R"({"name":"  "})"), std::nullopt);
  EXPECT_EQ(status(R"({"status":"connected"})"), std::nullopt);
  // An entry that is a bare string is refused before any member lookup.
  EXPECT_EQ(status(R"("fs")"), std::nullopt);
  // Covers each optional text member at once: error and version come out trimmed, version moves up
  // from serverInfo to the top level, and the unknown "x" is dropped.
  EXPECT_EQ(status(R"({"name":"a","status":"connected","error":" e ","serverInfo":{"version":" 1.2 "},"scope":"user","x":1})"),
            Json::parse(R"({"error":"e","name":"a","scope":"user","status":"connected","version":"1.2"})"));
  EXPECT_FALSE(status(R"({"name":"a","serverInfo":"1.2"})")->contains("version"));
  // Neither tool has a usable name, so the mapped list is empty and the member is omitted instead
  // of being written as an empty array.
  EXPECT_FALSE(status(R"({"name":"a","tools":[{"name":" "},{"description":"d"}]})")->contains("tools"));
}

TEST(McpToolEntries, NameDescriptionAndReadOnlyMark) {
  // Seven tools go in and four come out: the blank, numeric and missing names are skipped. For "t"
  // the mark is lost twice over, since the annotation is text rather than a boolean and the
  // top-level "readOnly" is not consulted.
  auto tools = map_mcp_tool_entry(Json::parse(R"([
    {"name":" read ","description":" Reads ","annotations":{"readOnly":true}},
    {"name":""}, {"name":5}, {"description":"no name"},
    {"name":"w","description":"  ","annotations":{"readOnly":false}},
    {"name":"t","annotations":{"readOnly":"true"},"readOnly":true},
    {"name":"n","description":7,"annotations":{}}])"));
  EXPECT_EQ(Json(tools), Json::parse(R"([{"description":"Reads","name":"read","readOnly":true},
    {"name":"w","readOnly":false},{"name":"t"},{"name":"n"}])"));
  EXPECT_TRUE(map_mcp_tool_entry(Json::parse(R"([{"name":" "}])")).empty());
  // An object in place of the array gives no tools, even though it has a name itself.
  EXPECT_TRUE(map_mcp_tool_entry(Json::parse(R"({"name":"a"})")).empty());
}

TEST(JsonFields, TrimmedTextsStringsAndPaths) {
  const Json object = Json::parse(R"({"a":"  x  ","b":"   ","c":5})");
  EXPECT_EQ(get_trimmed_str(object, "a"), "x");
  EXPECT_EQ(get_trimmed_str(object, "b"), std::nullopt);
  EXPECT_EQ(get_trimmed_str(object, "c"), std::nullopt);
  EXPECT_EQ(get_trimmed_str(object, "missing"), std::nullopt);
  EXPECT_EQ(get_trimmed_str(Json("a"), "a"), std::nullopt);
  const Json strings = Json::parse(R"(["a",1,"",null])");
  // Non-text elements are skipped but the empty string is kept, unlike the trimmed lookup above,
  // which turns blank text into nothing.
  EXPECT_EQ(collect_json_strings(&strings), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(collect_json_strings(nullptr).empty());
  // Paths are trimmed, while a blank path and an element that is not an object are passed over
  // without ending the collection.
  EXPECT_EQ(collect_json_paths({Json::parse(R"({"path":" /a "})"), Json::parse(R"({"path":" "})"), Json("x"),
                                Json::parse(R"({"path":"b"})")}),
            (std::vector<std::string>{"/a", "b"}));
}

TEST(SessionErrors, Texts) {
  EXPECT_EQ(claude_session_error_display(claude::ClaudeDriverError(claude::StdinClosed{})), "stdin closed");
  EXPECT_EQ(claude_session_error_display(SessionDispatchError{"no"}), "dispatch: no");
  EXPECT_EQ(claude_session_error_display(NoSuchPendingApproval{"ap1"}), "no such pending approval ap1");
  // The dispatch prefix differs between the two agents: "dispatch: " for Claude, "dispatch failed:
  // " for Codex.
  EXPECT_EQ(codex_session_error_display(SessionDispatchError{"no"}), "dispatch failed: no");
  EXPECT_EQ(codex_session_error_display(UnknownRequest{"r1"}), "unknown request r1");
  EXPECT_EQ(codex_session_error_display(codex::CodexError::stdin_closed()),
            codex::codex_error_display(codex::CodexError::stdin_closed()));
}

}  // namespace
}  // namespace kavri::provider
