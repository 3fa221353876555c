/*
 * Parses progress reports from JSON and checks which rows come out, in which order and with what
 * payload. The first tests treat tasks without a record, later ones add a recorded task, repeated
 * reports and workflows. Workflow tests rely on the mapper remembering members from one report to
 * the next.
 */
#include "kavri/provider/mapping/task_progress.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/mapping/mapping_test_support.hpp"

namespace kavri::provider::mapping {
namespace {

using testing::as_activity;
using testing::payload;

class TaskProgressTest : public testing::MappingTest {
 protected:
  Commands progress(std::string_view json) { return map_task_progress(mapper_, Json::parse(json)); }
};

TEST_F(TaskProgressTest, AnUnannouncedTaskWithOnlyItsIdGivesOneReasoningRow) {
  // With no usage there is no typed usage either, which is enough to ask for the main row. Its
  // detail is empty and no title is written. In the id the first "t1" is the thread, the second
  // the trimmed task id.
  const Commands rows = progress(R"({"type":"system","subtype":"task_progress","task_id":" t1 "})");
  ASSERT_EQ(rows.size(), 1u);
  const auto& activity = as_activity(rows[0]).activity;
  EXPECT_EQ(activity.id.str(), "task-progress:t1:t1");
  EXPECT_EQ(activity.kind, "task.progress");
  EXPECT_EQ(activity.summary, "Reasoning update");
  EXPECT_EQ(support::to_json_text(payload(rows[0])), R"({"agentKind":"agent","detail":"","taskId":"t1"})");
}

TEST_F(TaskProgressTest, NoUsableTaskIdGivesNothing) {
  // Blank, numeric and missing ids are refused, and a message that is an array is handled like one
  // without members.
  for (const char* json : {R"({"task_id":"   "})", R"({"task_id":5})", R"({"description":"x"})", "[]"})
    EXPECT_TRUE(progress(json).empty()) << json;
}

TEST_F(TaskProgressTest, APureUsageReportGivesOnlyTheUsageRow) {
  // Typed usage with no summary and no last tool leaves out the main row, so the raw usage object
  // is not shown anywhere.
  const Commands rows = progress(R"({"task_id":"t1","usage":{"total_tokens":5000,"tool_uses":12,"duration_ms":30000}})");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(as_activity(rows[0]).activity.id.str(), "task-usage:t1:t1");
  EXPECT_EQ(as_activity(rows[0]).activity.summary, "Task usage updated");
  EXPECT_EQ(support::to_json_text(payload(rows[0])),
            R"({"agentKind":"agent","taskId":"t1","typedUsage":{"durationMs":30000,"toolUses":12,"totalTokens":5000},)"
            R"("usageSnapshot":true})");
}

TEST_F(TaskProgressTest, SummaryLastToolAndUsageGiveBothRowsMainFirst) {
  // The three texts are trimmed. The string in "input_tokens" stays in the raw usage of the main
  // row but is left out of the typed usage, which keeps just the total of 10.
  const Commands rows = progress(
      R"({"task_id":"t1","description":" Fix ","summary":" Running tests ","last_tool_name":" Bash ",)"
      R"("usage":{"total_tokens":10,"input_tokens":"x"}})");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(as_activity(rows[0]).activity.summary, "Fix");
  EXPECT_EQ(support::to_json_text(payload(rows[0])),
            R"({"agentKind":"agent","detail":"Running tests","lastToolName":"Bash","summary":"Running tests",)"
            R"("taskId":"t1","title":"Fix","usage":{"input_tokens":"x","total_tokens":10}})");
  EXPECT_EQ(support::to_json_text(payload(rows[1])),
            R"({"agentKind":"agent","taskId":"t1","title":"Fix","typedUsage":{"totalTokens":10},"usageSnapshot":true})");
}

TEST_F(TaskProgressTest, LongTextsAreCutWithAnEllipsis) {
  // The title is limited to 120 characters and detail and summary to 180, dots included: 130
  // letters become 117 and three dots, 200 become 177 and three dots.
  const std::string description(130, 'd');
  const std::string summary(200, 's');
  const Commands rows =
      progress(R"({"task_id":"t1","description":")" + description + R"(","summary":")" + summary + R"("})");
  ASSERT_EQ(rows.size(), 1u);
  const std::string title = std::string(117, 'd') + "...";
  EXPECT_EQ(as_activity(rows[0]).activity.summary, title);
  EXPECT_EQ(payload(rows[0])["title"], title);
  EXPECT_EQ(payload(rows[0])["summary"], std::string(177, 's') + "...");
  EXPECT_EQ(payload(rows[0])["detail"], std::string(177, 's') + "...");
}

TEST_F(TaskProgressTest, UsageWithoutATotalStaysRawOnTheMainRow) {
  // A missing, negative or fractional total and a null usage all prevent typed usage. Each
  // therefore gives one main row that carries the value exactly as reported.
  for (const char* usage : {R"({"input_tokens":10})", R"({"total_tokens":-5})", R"({"total_tokens":5.5})", "null"}) {
    const Commands rows = progress(std::string(R"({"task_id":"t1","usage":)") + usage + "}");
    ASSERT_EQ(rows.size(), 1u) << usage;
    EXPECT_EQ(payload(rows[0])["usage"], Json::parse(usage)) << usage;
  }
}

TEST_F(TaskProgressTest, LinkageOfTheRecordedTaskWithTheReportedRoleAndOwnTitle) {
  // The report has no description, so the recorded title fills the payload of both rows while the
  // activity summary keeps its default. The reported role replaces "general" after trimming.
  TaskInfo task;
  task.title = "Recorded title";
  task.role = "general";
  task.task_type = "local_agent";
  mapper_.tasks.emplace("t1", task);
  const Commands rows = progress(R"({"task_id":"t1","subagent_type":" reviewer ","usage":{"total_tokens":1},"summary":"s"})");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(as_activity(rows[0]).activity.summary, "Reasoning update");
  for (const auto& row : rows) {
    EXPECT_EQ(payload(row)["role"], "reviewer");
    EXPECT_EQ(payload(row)["title"], "Recorded title");
    EXPECT_EQ(payload(row)["taskType"], "local_agent");
  }
}

// Row ids are built from thread and task, so the later report addresses the same row; the command
// ids still differ, which keeps the two commands apart.
TEST_F(TaskProgressTest, ReportsOfOneTaskShareTheirRowIds) {
  const Commands first = progress(R"({"task_id":"t1","summary":"a"})");
  advance_ms(1000);
  const Commands second = progress(R"({"task_id":"t1","summary":"b"})");
  EXPECT_EQ(as_activity(first[0]).activity.id, as_activity(second[0]).activity.id);
  EXPECT_NE(as_activity(first[0]).command_id, as_activity(second[0]).command_id);
}

TEST_F(TaskProgressTest, WorkflowPhasesOnTheMainRowAndMemberRowsAfterIt) {
  const Commands rows = progress(
      R"({"task_id":"P","usage":{"total_tokens":1},"workflow_progress":[{"phase_index":0,"phase_title":"Plan"},)"
      R"({"index":2,"state":"done","label":"Reviewer","tokens":1200,"tool_calls":7}]})");
  // A pure usage report still carries its member rows, but no main row and so no phases.
  ASSERT_EQ(testing::describe(rows), (std::vector<std::string>{"task.progress", "task.progress"}));
  // Positions matter here: the usage row comes first and the member row follows. The member's id
  // is the parent's id with ":wf:" and its index, so index 2 under "P" becomes "P:wf:2".
  EXPECT_EQ(as_activity(rows[0]).activity.id.str(), "task-usage:t1:P");
  EXPECT_EQ(as_activity(rows[1]).activity.id.str(), "task-progress:t1:P:wf:2");
  EXPECT_EQ(as_activity(rows[1]).activity.summary, "Reviewer");
  // State "done" is written as "completed", and the label serves as both title and detail. The
  // 1200 tokens and 7 tool calls become typed usage.
  EXPECT_EQ(support::to_json_text(payload(rows[1])),
            R"({"agentIndex":2,"agentKind":"agent","detail":"Reviewer","parentAgentId":"P","status":"completed",)"
            R"("taskId":"P:wf:2","timelineBypass":true,"title":"Reviewer","typedUsage":{"toolUses":7,"totalTokens":1200}})");

  // Phases are given as 3 and 1 and come back ordered by index. Entries that only describe phases
  // add no member rows, hence the single row.
  const Commands main = progress(R"({"task_id":"P","workflow_progress":[{"phase_index":3,"phase_title":"B"},)"
                                 R"({"phase_index":1,"phase_title":"A"}]})");
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(support::to_json_text(payload(main[0])["phases"]), R"([{"index":1,"title":"A"},{"index":3,"title":"B"}])");
}

TEST_F(TaskProgressTest, MemberRowsOnlyWhenTheMemberChanged) {
  // Reports two members, of which only the first changes its state, and returns "id=status" for
  // each member row. No usage is sent, so there is a main row to erase at the front in every call.
  auto members = [&](const char* state) {
    Commands rows = progress(std::string(R"({"task_id":"P","summary":"s","workflow_progress":[{"index":1,"state":")") +
                             state + R"("},{"index":2,"state":"running","model":"m"}]})");
    rows.erase(rows.begin());  // the main row
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(payload(row)["taskId"].get<std::string>() + "=" + payload(row)["status"].get<std::string>());
    return out;
  };
  // The calls build on each other: new members both get rows, an identical report gives none, and
  // then only the member whose state changed is written again.
  EXPECT_EQ(members("running"), (std::vector<std::string>{"P:wf:1=running", "P:wf:2=running"}));
  EXPECT_EQ(members("running"), std::vector<std::string>{});
  // "waiting" is written as "pending". The next call reports "pending" itself, which is no change.
  EXPECT_EQ(members("waiting"), std::vector<std::string>{"P:wf:1=pending"});
  EXPECT_EQ(members("pending"), std::vector<std::string>{});  // same fingerprint as "waiting"
}

TEST_F(TaskProgressTest, OnlyTheFirstHundredMembersGetRows) {
  Json message = Json::parse(R"({"task_id":"P","summary":"s"})");
  Json& workflow = message["workflow_progress"] = Json::array();
  // Entries 0 to 119 are sent. One main row and 100 member rows make 101, so the last row is
  // member 99 and the other 20 are left out. With no label the title falls back to "agent 0", and
  // with no token count there is no typed usage.
  for (int i = 0; i < 120; ++i) workflow.push_back(Json{{"agent_index", i}});
  const Commands rows = map_task_progress(mapper_, message);
  ASSERT_EQ(rows.size(), 101u);
  EXPECT_EQ(payload(rows[1])["title"], "agent 0");
  EXPECT_EQ(payload(rows[100])["taskId"], "P:wf:99");
  EXPECT_FALSE(payload(rows[100]).contains("typedUsage"));
}

}  // namespace
}  // namespace kavri::provider::mapping
