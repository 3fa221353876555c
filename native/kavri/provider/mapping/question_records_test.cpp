/*
 * Runs each raw question list through both agents' mappings and compares the results as compact
 * JSON text, so one table row shows where the agents agree and where they differ. The comparison
 * covers the exact fields and their order as well as the values. A second test calls the option
 * readers directly, with no question around the options.
 */
#include "kavri/provider/mapping/question_records.hpp"

#include <gtest/gtest.h>

namespace kavri::provider::mapping {
namespace {

using support::Json;

// Meant for well-formed literals, since the result is unwrapped at once.
Json parse(std::string_view text) { return support::parse_json(text).value(); }

// One raw input with the expected result for each agent; the name is printed when a comparison
// fails.
struct Case {
  const char* name;
  const char* questions;
  const char* codex;   // the records as compact JSON
  const char* claude;
};

TEST(QuestionRecords, TableOfQuestions) {
  // In the junk row 1 and "x" are skipped and the texts trimmed, so the id is "a" for Codex and
  // "Why?" for Claude. In the options row three of six options survive: 3, the blank label and the
  // option without a label are dropped. The description 7 is no text and counts as missing, which
  // gives "" for Codex and "Later" for Claude.
  const Case cases[] = {
      {"not an array", R"({"id":"a","question":"q"})", "[]", "[]"},
      {"junk around one valid question", R"([1,"x",{"id":" a ","question":" Why? "}])",
       R"([{"header":"Question","id":"a","multiSelect":false,"options":[],"question":"Why?"}])",
       R"([{"header":"Question","id":"Why?","multiSelect":false,"options":[],"question":"Why?"}])"},
      {"no id: only the Claude record", R"([{"question":"Go on?","header":"  Plan "}])", "[]",
       R"([{"header":"Plan","id":"Go on?","multiSelect":false,"options":[],"question":"Go on?"}])"},
      {"blank or non-text header, blank question", R"([{"id":"a","question":"Q","header":7},{"id":"b","question":"  "}])",
       R"([{"header":"Question","id":"a","multiSelect":false,"options":[],"question":"Q"}])",
       R"([{"header":"Question","id":"Q","multiSelect":false,"options":[],"question":"Q"}])"},
      {"multiSelect only for the boolean true",
       R"([{"id":"a","question":"A","multiSelect":true},{"id":"b","question":"B","multiSelect":"true"}])",
       R"([{"header":"Question","id":"a","multiSelect":false,"options":[],"question":"A"},)"
       R"({"header":"Question","id":"b","multiSelect":false,"options":[],"question":"B"}])",
       R"([{"header":"Question","id":"A","multiSelect":true,"options":[],"question":"A"},)"
       R"({"header":"Question","id":"B","multiSelect":false,"options":[],"question":"B"}])"},
      {"options: unusable ones dropped, order kept, descriptions defaulted",
       R"([{"id":"a","question":"Q","options":[{"label":" Yes ","description":" do it "},3,{"label":" "},)"
       R"({"description":"x"},{"label":"No"},{"label":"Later","description":7}]}])",
       R"([{"header":"Question","id":"a","multiSelect":false,"options":[{"description":"do it","label":"Yes"},)"
       R"({"description":"","label":"No"},{"description":"","label":"Later"}],"question":"Q"}])",
       R"([{"header":"Question","id":"Q","multiSelect":false,"options":[{"description":"do it","label":"Yes"},)"
       R"({"description":"No","label":"No"},{"description":"Later","label":"Later"}],"question":"Q"}])"},
      {"options not an array", R"([{"id":"a","question":"Q","options":{"label":"x"}}])",
       R"([{"header":"Question","id":"a","multiSelect":false,"options":[],"question":"Q"}])",
       R"([{"header":"Question","id":"Q","multiSelect":false,"options":[],"question":"Q"}])"},
  };
  for (const Case& c : cases) {
    // Parsed once and read by both mappings, so any difference between the results comes from the
    // agent's rules.
    const Json questions = parse(c.questions);
    EXPECT_EQ(support::to_json_text(map_codex_question(questions)), c.codex) << c.name;
    EXPECT_EQ(support::to_json_text(map_claude_question(questions)), c.claude) << c.name;
  }
}

TEST(QuestionRecords, OptionReadersStandAlone) {
  // The empty label drops the second option; the first has no description and so shows each
  // agent's fallback.
  const Json options = parse(R"([{"label":"A"},{"label":""}])");
  EXPECT_EQ(support::to_json_text(collect_codex_question_options(options)), R"([{"description":"","label":"A"}])");
  EXPECT_EQ(support::to_json_text(collect_claude_question_options(options)), R"([{"description":"A","label":"A"}])");
  // Json() is null and not an array, which the reader answers with an empty list instead of an
  // error.
  EXPECT_EQ(collect_claude_question_options(Json()).size(), 0u);
}

}  // namespace
}  // namespace kavri::provider::mapping
