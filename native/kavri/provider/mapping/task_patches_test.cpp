/*
 * Runs single patches through the mapper and checks when a row appears, what its payload holds and
 * which turn it is filed under. Most tests start without a recorded task, so the linkage is just
 * the default kind; the last one records a task first to see its turn and start time used.
 */
#include "kavri/provider/mapping/task_patches.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/mapping/mapping_test_support.hpp"

namespace kavri::provider::mapping {
namespace {

using testing::as_activity;
using testing::payload;

class TaskPatchesTest : public testing::MappingTest {
 protected:
  // Pastes the patch in as raw JSON, so a test can pass values of the wrong type. The blanks
  // around the id make each call depend on the id being trimmed.
  Commands patch(std::string_view patch_json) {
    return map_task_updated(mapper_, Json::parse(std::string(R"({"task_id":" t1 ","patch":)") + std::string(patch_json) + "}"));
  }
};

TEST_F(TaskPatchesTest, TerminalStatusesGiveNoRow) {
  // "killed" is covered by its renaming to "cancelled", and " failed " shows that the status is
  // trimmed before it is compared.
  for (const char* status : {"killed", "completed", "failed", "cancelled", " failed "})
    EXPECT_TRUE(patch(std::string(R"({"status":")") + status + R"("})").empty()) << status;
  // A blank id and a missing id both end the call, even when the patch itself would give a row.
  EXPECT_TRUE(map_task_updated(mapper_, Json::parse(R"({"task_id":"  ","patch":{}})")).empty());
  EXPECT_TRUE(map_task_updated(mapper_, Json::parse(R"({"patch":{"status":"paused"}})")).empty());
}

TEST_F(TaskPatchesTest, StatusRowsAndTheirSummaries) {
  // Pairs of reported and written status. "Completed" with a capital is not the terminal
  // "completed", so it gives a row and keeps its spelling.
  const std::pair<const char*, const char*> cases[] = {
      {"paused", "idle"}, {"  running ", "running"}, {"Completed", "Completed"}};
  for (auto [reported, written] : cases) {
    const Commands rows = patch(std::string(R"({"status":")") + reported + R"("})");
    ASSERT_EQ(rows.size(), 1u) << reported;
    EXPECT_EQ(as_activity(rows[0]).activity.kind, "task.updated");
    EXPECT_EQ(as_activity(rows[0]).activity.summary, std::string("Task ") + written);
    EXPECT_EQ(payload(rows[0])["status"], written);
  }
}

TEST_F(TaskPatchesTest, AnEmptyOrMissingPatchGivesTheIdAndLinkage) {
  // An empty object, no patch and an array as patch all lead to the same row.
  for (const char* message : {R"({"task_id":"t1","patch":{}})", R"({"task_id":"t1"})", R"({"task_id":"t1","patch":[1]})"}) {
    const Commands rows = map_task_updated(mapper_, Json::parse(message));
    ASSERT_EQ(rows.size(), 1u) << message;
    EXPECT_EQ(as_activity(rows[0]).activity.summary, "Task updated");
    EXPECT_EQ(support::to_json_text(payload(rows[0])), R"({"agentKind":"agent","taskId":"t1"})");
  }
}

TEST_F(TaskPatchesTest, PatchMembersAreReadByType) {
  const std::string description(300, 'x');
  const Commands rows = patch(R"({"description":")" + description +
                              R"(","error":"  it broke  ","end_time":1772359200000,"is_backgrounded":true})");
  ASSERT_EQ(rows.size(), 1u);
  const Json& p = payload(rows[0]);
  // 177 letters and three dots make up the limit of 180.
  EXPECT_EQ(p["detail"], std::string(177, 'x') + "...");
  EXPECT_FALSE(p.contains("description"));
  EXPECT_EQ(p["error"], "it broke");
  EXPECT_EQ(p["endedAt"], "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(p["isBackgrounded"], true);

  // A null second value means that no "endedAt" is written. 9223372036854775808 is one above the
  // signed 64-bit maximum, and -1000 shows that times before 1970 are accepted.
  const std::pair<const char*, const char*> end_times[] = {
      {"1.5", nullptr}, {"\"5\"", nullptr}, {"9223372036854775808", nullptr}, {"-1000", "1969-12-31T23:59:59.000Z"}};
  for (auto [end_time, ended_at] : end_times) {
    // The string "true" is not a boolean, so "isBackgrounded" must stay out in each of these
    // cases.
    const Commands one = patch(std::string(R"({"end_time":)") + end_time + R"(,"is_backgrounded":"true"})");
    EXPECT_FALSE(payload(one[0]).contains("isBackgrounded"));
    if (ended_at) EXPECT_EQ(payload(one[0])["endedAt"], ended_at) << end_time;
    else EXPECT_FALSE(payload(one[0]).contains("endedAt")) << end_time;
  }
}

TEST_F(TaskPatchesTest, IdenticalPatchesAreRowsOfTheirOwn) {
  // Unlike progress rows, which reuse an id per task, each patch gets a new id, so a repeated
  // pause does not replace the earlier row.
  const Commands first = patch(R"({"status":"paused"})");
  const Commands second = patch(R"({"status":"paused"})");
  EXPECT_NE(as_activity(first[0]).activity.id, as_activity(second[0]).activity.id);
}

TEST_F(TaskPatchesTest, ATaskOfAnEarlierTurnIsFiledUnderItsTurnAtItsStart) {
  TaskInfo task;
  task.task_type = "local_bash";
  task.turn_id = "turn-a";
  task.start_time = "2026-03-01T09:59:00.000Z";
  // The record must exist before the patch arrives. Although another turn is opened next, the row
  // takes its turn and creation time from this record.
  mapper_.tasks.emplace("t1", task);
  open_turn(mapper_);
  const Commands rows = patch(R"({"is_backgrounded":true})");
  ASSERT_EQ(rows.size(), 1u);
  const auto& activity = as_activity(rows[0]).activity;
  EXPECT_EQ(activity.turn_id->str(), "turn-a");
  EXPECT_EQ(activity.created_at, "2026-03-01T09:59:00.000Z");
  // The recorded turn and start time place the row but are not part of its payload.
  EXPECT_EQ(support::to_json_text(payload(rows[0])),
            R"({"agentKind":"background","isBackgrounded":true,"taskId":"t1","taskType":"local_bash"})");
}

}  // namespace
}  // namespace kavri::provider::mapping
