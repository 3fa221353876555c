/*
 * Feeds small JSON arrays, written as text or built in a loop, to read_workflow_progress and
 * checks which phases and members come out, which fallbacks fill a member's fields and what the
 * two size limits drop. The last two cases skip the reader and check the status words and the
 * fingerprint text directly.
 */
#include "kavri/provider/mapping/workflow_progress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavri::provider::mapping {
namespace {

using support::Json;

// Unwraps the parse result with value(), so the texts passed in have to be valid JSON.
Json parse_workflow(std::string_view text) { return support::parse_json(text).value(); }

TEST(WorkflowProgressReading, NothingUsable) {
  // The last text would name member 1 inside an array; as a bare object it yields nothing.
  for (const char* text : {"[]", R"("x")", "[1,\"a\",null]", R"([{"name":"no index"}])", R"({"index":1})"})
    EXPECT_FALSE(read_workflow_progress(parse_workflow(text))) << text;
}

TEST(WorkflowProgressReading, PhasesKeepFirstTitleAndFirst64) {
  // Index 0 counts as a real phase, and a phase_index alone does not make the element a member.
  auto one = read_workflow_progress(parse_workflow(R"([{"phase_index":0,"phase_title":"Plan"}])"));
  ASSERT_TRUE(one);
  EXPECT_EQ(support::to_json_text(workflow_phases_json(*one)), R"([{"index":0,"title":"Plan"}])");
  EXPECT_TRUE(one->members.empty());

  auto twice = read_workflow_progress(parse_workflow(R"([{"phase_index":1,"phase_title":"A"},{"phase_index":1,"phase_title":"B"}])"));
  EXPECT_EQ(support::to_json_text(workflow_phases_json(*twice)), R"([{"index":1,"title":"A"}])");

  // 70 distinct phases, listed from the highest index down: the first 64 elements are kept.
  Json many = Json::array();
  // Counting down shows that the limit goes by arrival: 69 down to 6 fill the 64 places and 5 to 0
  // are dropped, though they sort first in the map.
  for (int i = 69; i >= 0; --i) many.push_back(Json{{"phase_index", i}, {"phase_title", "p" + std::to_string(i)}});
  auto kept = read_workflow_progress(many);
  ASSERT_EQ(kept->phases.size(), 64u);
  EXPECT_EQ(kept->phases.begin()->first, 6u);
  EXPECT_EQ(kept->phases.rbegin()->first, 69u);
}

TEST(WorkflowProgressReading, MemberFieldsAndFallbacks) {
  // In the first element the index is text, so agent_index 7 is used, the empty state gives way to
  // status, and name stands in for label. A negative index is passed over in the same way, and 1.5
  // is no token count.
  auto progress = read_workflow_progress(parse_workflow(R"([
    {"index":"2","agent_index":7,"state":"","status":"failed","name":"n","last_tool":"Bash","total_tokens":5,"tool_uses":1},
    {"index":-1,"agent_index":5,"state":"Done"},
    {"index":4,"label":"first"},
    {"index":4},
    {"agent_index":3,"tokens":1.5,"attempt":2,"phase_index":1}
  ])"));
  ASSERT_TRUE(progress);
  // Five elements give four members (3, 4, 5 and 7), because index 4 occurs twice.
  ASSERT_EQ(progress->members.size(), 4u);
  const WorkflowMember& seven = progress->members.at(7);
  EXPECT_EQ(seven.reported_status, "failed");
  EXPECT_EQ(seven.label, "n");
  EXPECT_EQ(seven.last_tool, "Bash");
  EXPECT_EQ(seven.tokens, 5u);
  EXPECT_EQ(seven.tool_calls, 1u);
  EXPECT_EQ(normalize_member_status(progress->members.at(5).reported_status), "running");  // "Done" is not "done"
  EXPECT_FALSE(progress->members.at(4).label);  // the later element for index 4 replaced the first
  const WorkflowMember& three = progress->members.at(3);
  EXPECT_FALSE(three.tokens);
  EXPECT_EQ(three.attempt, 2u);
  EXPECT_EQ(three.phase_index, 1u);
  EXPECT_TRUE(progress->phases.empty());  // a phase needs its title too
}

TEST(WorkflowProgressReading, MembersPastOneHundredAreDropped) {
  Json many = Json::array();
  for (int i = 119; i >= 0; --i) many.push_back(Json{{"index", i}});
  // At this point 119 down to 20 are held. A full table still takes an update to a held index,
  // while index 0 was dropped before and stays out.
  many.push_back(Json{{"index", 119}, {"label", "update of a kept member"}});
  many.push_back(Json{{"index", 0}, {"label", "never kept"}});
  auto progress = read_workflow_progress(many);
  ASSERT_EQ(progress->members.size(), 100u);
  EXPECT_EQ(progress->members.begin()->first, 20u);
  EXPECT_EQ(progress->members.at(119).label, "update of a kept member");
}

TEST(WorkflowProgressReading, StatusNormalisation) {
  const std::pair<const char*, const char*> cases[] = {
      {"done", "completed"},  {"success", "completed"}, {"succeeded", "completed"}, {"completed", "completed"},
      {"idle", "idle"},       {"paused", "idle"},       {"error", "failed"},        {"errored", "failed"},
      {"failed", "failed"},   {"killed", "cancelled"},  {"canceled", "cancelled"},  {"cancelled", "cancelled"},
      {"queued", "pending"},  {"pending", "pending"},   {"waiting", "pending"},     {"running", "running"},
      {"Done", "running"},    {"whatever", "running"},
  };
  for (auto [reported, written] : cases) EXPECT_EQ(normalize_member_status(reported), written) << reported;
}

TEST(WorkflowProgressReading, FingerprintNamesEveryReportedField) {
  WorkflowMember member;
  EXPECT_EQ(workflow_member_fingerprint(member), R"(["running",null,null,null,null,null,null,null,null,null])");
  // The initialisers follow the struct's declaration order, which differs from the fingerprint's:
  // phase index 2 is third here but eighth in the text, and attempt 3 moves from sixth to last.
  // The status is written normalised, so "waiting" appears as "pending".
  member = WorkflowMember{"waiting", "Rev\"iewer", 2, "Check", "m", 3, "Bash", "boom", 1200, 7};
  EXPECT_EQ(workflow_member_fingerprint(member), R"(["pending","Rev\"iewer","m","Bash","boom",1200,7,2,"Check",3])");
}

}  // namespace
}  // namespace kavri::provider::mapping
