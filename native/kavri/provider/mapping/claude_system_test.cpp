/*
 * Feeds system messages to the mapper and checks three things: the commands that come out and
 * their order, the exact texts and payloads, and the state left in the mapper. Most cases use the
 * fixture's `system` helper on one mapper, so within a test each call builds on the calls before
 * it. Time moves only through `advance_ms`, which makes timestamps and throttling exact. The last
 * two tests go through the side-event interface and through the session's entry point with a
 * recorded stream.
 */
#include "kavri/provider/mapping/claude_system.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kavri/claude/message.hpp"
#include "kavri/provider/mapping/claude_mapping.hpp"
#include "kavri/provider/mapping/mapping_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider::mapping {
namespace {

using contracts::OrchestrationThreadActivityTone;
using testing::as_activity;
using testing::describe;
using testing::payload;
using Lines = std::vector<std::string>;

// Each test gets a fresh fixture, so tasks, turns and thinking state do not carry over from one
// test to the next.
class ClaudeSystemTest : public testing::MappingTest {
 protected:
  // The subtype is passed on its own and decides the handler; a "subtype" inside the JSON has no
  // say, which is why most messages below omit it.
  Commands system(std::string_view subtype, std::string_view json) {
    return map_claude_system_message(mapper_, subtype, Json::parse(json));
  }
};

TEST_F(ClaudeSystemTest, ApiRetryWarnsAndSetsTheRetryingPhase) {
  open_turn(mapper_);
  const Commands out = system("api_retry", R"({"subtype":"api_retry","attempt":2,"max_retries":10})");
  ASSERT_EQ(describe(out), (Lines{"runtime.warning", "turn.phase"}));
  EXPECT_EQ(as_activity(out[0]).activity.summary, "API retry 2 of 10");
  EXPECT_EQ(payload(out[0])["message"], "API retry 2 of 10");
  EXPECT_EQ(payload(out[0])["detail"]["max_retries"], 10);
  EXPECT_EQ(payload(out[1])["phase"], "retrying");
  EXPECT_EQ(payload(out[1])["label"], "Retrying request");
  EXPECT_EQ(payload(out[1])["detail"], "attempt 2 of 10");
  // Counts are shown as JSON text: the missing attempt becomes null and the string "10" keeps its
  // quotes.
  const Commands odd = system("api_retry", R"({"max_retries":"10"})");
  EXPECT_EQ(as_activity(odd[0]).activity.summary, R"(API retry null of "10")");
  // With the turn gone the phase has nothing to attach to, while the warning still comes through,
  // even for an array.
  mapper_.open_turn.reset();
  EXPECT_EQ(describe(system("api_retry", "[]")), Lines{"runtime.warning"});  // no turn: no phase
}

// The tool use is recorded first, as the model and effort of the task are read from its input. The
// padded id and description check trimming.
TEST_F(ClaudeSystemTest, TaskStartedRecordsTheTaskAndAnnouncesIt) {
  mapper_.session_model = "session-model";
  open_turn(mapper_);
  ToolUseRecord tool;
  tool.tool_name = "Task";
  tool.input = Json::parse(R"({"model":"m1","effort":"high"})");
  mapper_.tool_uses.emplace("u1", tool);
  const Commands out = system("task_started", R"({"task_id":" t1 ","tool_use_id":"u1","description":" Fix the tests ",)"
                                              R"("subagent_type":"general","task_type":"local_agent"})");
  ASSERT_EQ(out.size(), 1u);
  const TaskInfo& task = mapper_.tasks.at("t1");
  // Compared as a whole record, so fields not set here, such as the owner and the workflow name,
  // must have kept their defaults.
  TaskInfo expected;
  expected.tool_use_id = "u1";
  expected.title = "Fix the tests";
  expected.role = "general";
  expected.task_type = "local_agent";
  // The tool input's model wins over "session-model".
  expected.model = "m1";
  expected.effort = "high";
  expected.turn_id = turn();
  expected.start_time = "2026-03-01T10:00:00.000Z";
  EXPECT_EQ(task, expected);
  EXPECT_EQ(as_activity(out[0]).activity.kind, "task.started");
  EXPECT_EQ(as_activity(out[0]).activity.summary, "Task started \u00b7 Fix the tests");
  // The keys come out in sorted order, so the payload can be compared as one string. It carries
  // the record's fields beside the task id and detail.
  EXPECT_EQ(support::to_json_text(payload(out[0])),
            R"({"agentKind":"agent","detail":"Fix the tests","effort":"high","model":"m1","role":"general",)"
            R"("taskId":"t1","taskType":"local_agent","title":"Fix the tests","toolUseId":"u1"})");
}

TEST_F(ClaudeSystemTest, TaskStartedOwnerModelAndLabels) {
  mapper_.session_model = "session-model";
  // Without a task id there is neither a row nor a record.
  EXPECT_TRUE(system("task_started", R"({"description":"x"})").empty());
  EXPECT_TRUE(mapper_.tasks.empty());

  EXPECT_EQ(as_activity(system("task_started", R"({"task_id":"b","task_type":"local_bash"})")[0]).activity.summary,
            "Background command started");
  EXPECT_EQ(mapper_.tasks.at("b").model, "session-model");  // no tool use recorded: the session's model
  // No turn was open at the start, so the task belongs to none.
  EXPECT_FALSE(mapper_.tasks.at("b").turn_id);
  EXPECT_EQ(as_activity(system("task_started", R"({"task_id":"p","task_type":"plan","description":"  Review "})")[0])
                .activity.summary,
            "Plan task started \u00b7 Review");

  // Builds a two-level chain: "outer" is started by u-outer, and u-inner names u-outer as its
  // parent. The owner can be found only because "outer" is started before "inner".
  ToolUseRecord outer;
  mapper_.tool_uses.emplace("u-outer", outer);
  system("task_started", R"({"task_id":"outer","tool_use_id":"u-outer"})");
  ToolUseRecord inner;
  inner.parent_tool_use_id = "u-outer";
  inner.input = Json::parse(R"({"effort":3})");
  mapper_.tool_uses.emplace("u-inner", inner);
  const Commands out = system("task_started", R"({"task_id":"inner","tool_use_id":"u-inner"})");
  EXPECT_EQ(mapper_.tasks.at("inner").agent_id, "outer");
  EXPECT_FALSE(mapper_.tasks.at("inner").model);  // started inside another task: no model of its own
  // The input holds the number 3, which is kept as text.
  EXPECT_EQ(mapper_.tasks.at("inner").effort, "3");
  // The message gives no task type, and the kind then reads as background.
  EXPECT_EQ(payload(out[0])["agentKind"], "background");
  // The outer task also has a tool use without a model, but no owner, so it falls back to the
  // session's model.
  EXPECT_EQ(mapper_.tasks.at("outer").model, "session-model");

  const std::string long_description(500, 'd');
  const Commands long_out = system("task_started", R"({"task_id":"l","description":")" + long_description + R"("})");
  // Three lengths from one description: the title keeps all 500 characters, the detail is 177 plus
  // three dots, and the summary is 120.
  EXPECT_EQ(payload(long_out[0])["title"], long_description);
  EXPECT_EQ(payload(long_out[0])["detail"], std::string(177, 'd') + "...");
  // The prefix is 15 characters and leaves 105 for the description. The middle dot takes two bytes
  // in UTF-8, so this also shows that the limit counts characters, not bytes.
  EXPECT_EQ(as_activity(long_out[0]).activity.summary, "Task started \u00b7 " + std::string(105, 'd'));  // 120 characters
}

// Runs the status wording on a task that was never started, then a full message on a recorded one.
TEST_F(ClaudeSystemTest, TaskNotificationToneWordAndPayload) {
  struct Case {
    const char* status;  // nullptr: none sent
    const char* summary;
    OrchestrationThreadActivityTone tone;
  };
  // "stopped" stands for a status without wording of its own: it reads as finished with an info
  // tone. The null entry checks the default, whose payload must say "completed".
  const Case cases[] = {
      {"failed", "Task failed", OrchestrationThreadActivityTone::Error},
      {"cancelled", "Task cancelled", OrchestrationThreadActivityTone::Info},
      {"stopped", "Task finished", OrchestrationThreadActivityTone::Info},
      {nullptr, "Task finished", OrchestrationThreadActivityTone::Info},
  };
  for (const Case& c : cases) {
    // No start was sent for t9, so the label is the generic "Task".
    Json message = Json::parse(R"({"task_id":"t9"})");
    if (c.status) message["status"] = c.status;
    const Commands out = map_claude_system_message(mapper_, "task_notification", message);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(as_activity(out[0]).activity.kind, "task.completed");
    EXPECT_EQ(as_activity(out[0]).activity.summary, c.summary);
    EXPECT_EQ(as_activity(out[0]).activity.tone, c.tone);
    EXPECT_EQ(payload(out[0])["status"], c.status ? c.status : "completed");
  }
  // The start is needed for the "Workflow" label, because the notification itself carries no type.
  system("task_started", R"({"task_id":"w","task_type":"local_workflow"})");
  const Commands full = system("task_notification", R"({"task_id":"w","status":"completed","summary":" All done ",)"
                                                    R"("usage":{"total_tokens":7,"duration_ms":5000},"output_file":"/o"})");
  EXPECT_EQ(as_activity(full[0]).activity.summary, "Workflow finished \u00b7 All done");
  // The usage appears twice: once as sent, with its own key names, and once in the typed form with
  // camel-case keys.
  EXPECT_EQ(support::to_json_text(payload(full[0])),
            R"({"agentKind":"agent","detail":"All done","outputFile":"/o","status":"completed","summary":"All done",)"
            R"("taskId":"w","taskType":"local_workflow","typedUsage":{"durationMs":5000,"totalTokens":7},)"
            R"("usage":{"duration_ms":5000,"total_tokens":7}})");
  // Finishing a task does not remove it, so later rows can still be linked to it.
  EXPECT_TRUE(mapper_.tasks.contains("w"));
}

// The start and the notification fall in different turns, a minute apart. The row must take its
// turn from the task and its time from the start plus the duration.
TEST_F(ClaudeSystemTest, ALateNotificationIsFiledUnderTheTasksTurn) {
  open_turn(mapper_);
  // Read before the second turn opens, since `turn()` follows the mapper's open turn.
  const std::string first_turn = turn();
  system("task_started", R"({"task_id":"t1"})");
  advance_ms(60'000);
  open_turn(mapper_);
  const Commands out = system("task_notification", R"({"task_id":"t1","usage":{"duration_ms":5000}})");
  EXPECT_EQ(as_activity(out[0]).activity.turn_id->str(), first_turn);
  // The start at 10:00:00 plus 5000 ms, not the 10:01:00 at which the message arrived.
  EXPECT_EQ(as_activity(out[0]).activity.created_at, "2026-03-01T10:00:05.000Z");
}

TEST_F(ClaudeSystemTest, PermissionDeniedTexts) {
  const Commands bare = system("permission_denied", R"({"tool_name":"Bash"})");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(as_activity(bare[0]).activity.tone, OrchestrationThreadActivityTone::Error);
  EXPECT_EQ(as_activity(bare[0]).activity.summary, "Bash was denied by the permission rules");
  // Absent fields are sent as explicit nulls, so all four keys are present.
  EXPECT_EQ(support::to_json_text(payload(bare[0])),
            R"({"detail":null,"message":"Bash was denied by the permission rules","toolName":"Bash","toolUseId":null})");
  // The last of the three reason fields is used when the other two are missing.
  const Commands reasoned = system("permission_denied", R"({"tool_name":"Bash","decision_reason":"rule x","tool_input":{"a":1}})");
  EXPECT_EQ(payload(reasoned[0])["message"], "Bash was denied: rule x");
  EXPECT_EQ(payload(reasoned[0])["detail"], Json::parse(R"({"a":1})"));
  const std::string reason(300, 'r');
  // Both a reason and a message are given; the reason wins.
  const Commands long_reason = system("permission_denied", R"({"reason":")" + reason + R"(","message":"m"})");
  EXPECT_EQ(payload(long_reason[0])["message"], "A tool was denied: " + reason);
  // The 19-character prefix and 101 of the 300 letters make 120. The text is ASCII, so the byte
  // size equals the character count, while the payload above keeps it whole.
  EXPECT_EQ(as_activity(long_reason[0]).activity.summary.size(), 120u);
  // A message that is a bare number still gives a row, with both fallbacks in place.
  EXPECT_EQ(as_activity(system("permission_denied", "7")[0]).activity.summary, "A tool was denied by the permission rules");
}

TEST_F(ClaudeSystemTest, CompactionFallbackAndLocalCommandOutput) {
  const Commands compacted = system("compact_boundary", R"({"subtype":"compact_boundary"})");
  ASSERT_EQ(describe(compacted), Lines{"context-compaction"});
  EXPECT_EQ(as_activity(compacted[0]).activity.summary, "Context compacted");
  // Without metadata the payload itself is null, not an empty object.
  EXPECT_TRUE(payload(compacted[0]).is_null());
  EXPECT_EQ(payload(system("compact_boundary", R"({"compact_metadata":{"trigger":"auto"}})")[0])["trigger"], "auto");

  const Commands fallback = system("model_refusal_fallback", R"({"fallback_model":"m2","category":"cyber"})");
  EXPECT_EQ(payload(fallback[0])["message"], "The model refused the request; retrying on m2");
  EXPECT_EQ(payload(fallback[0])["detail"], "cyber");
  EXPECT_EQ(as_activity(system("model_refusal_fallback", "null")[0]).activity.summary,
            "The model refused the request; retrying on a fallback model");

  open_turn(mapper_);
  // Whitespace trims to nothing and sends no delta; in the next call only the trailing newline is
  // lost.
  EXPECT_TRUE(system("local_command_output", R"({"content":"  "})").empty());
  EXPECT_EQ(describe(system("local_command_output", R"({"content":"ok\n"})")), Lines{"delta:assistant:" + turn() + ":ok"});
}

TEST_F(ClaudeSystemTest, StatusRequestingFinishesTheThinkingProgressFirst) {
  open_turn(mapper_);
  // Opens a reasoning row outside any block, which the next status has to close.
  system("thinking_tokens", R"({"estimated_tokens":1500})");
  const Commands out = system("status", R"({"status":"requesting"})");
  // The order matters: the row is completed first, then the phase changes.
  ASSERT_EQ(describe(out), (Lines{"reasoning.progress", "turn.phase"}));
  EXPECT_EQ(payload(out[0])["status"], "completed");
  EXPECT_EQ(payload(out[1])["label"], "Waiting for model");
  // A repeat gives nothing, because the progress is already closed and the phase is unchanged.
  EXPECT_TRUE(system("status", R"({"status":"requesting"})").empty());
  EXPECT_EQ(payload(system("status", R"({"status":"compacting"})")[0])["phase"], "compacting");
  // The comparison is case-sensitive, so this is not the phase tested just above.
  EXPECT_TRUE(system("status", R"({"status":"Compacting"})").empty());
  EXPECT_TRUE(system("status", R"({"status":null})").empty());
}

// Walks one progress row through both throttle rules, a growth of 100 tokens or a quiet time of
// 900 ms, and the messages in between that must show nothing.
TEST_F(ClaudeSystemTest, ThinkingEstimatesOutsideBlocksAreThrottled) {
  open_turn(mapper_);
  mapper_.assistant_text_started = true;  // text streamed before the thinking: it is completed first
  const Commands first = system("thinking_tokens", R"({"estimated_tokens":50})");
  // The streamed text is completed, the phase is set, and only then does the first estimate
  // appear, however small it is.
  ASSERT_EQ(describe(first), (Lines{"complete:assistant:" + turn(), "turn.phase", "reasoning.progress"}));
  EXPECT_EQ(support::to_json_text(payload(first[2])), R"({"detail":"","estimatedTokens":50,"status":"inProgress"})");
  advance_ms(100);
  // Growth is 70 and 100 ms have passed, so neither rule is met. The phase is already set and adds
  // nothing.
  EXPECT_TRUE(system("thinking_tokens", R"({"estimated_tokens":120})").empty());
  advance_ms(100);
  // Growth is measured from the last shown value, 50, not from the skipped 120: 110 tokens pass
  // the step.
  const Commands third = system("thinking_tokens", R"({"estimated_tokens":160})");
  ASSERT_EQ(describe(third), Lines{"reasoning.progress"});
  // The same activity id shows that the row is refreshed and not added again.
  EXPECT_EQ(as_activity(third[0]).activity.id, as_activity(first[2]).activity.id);
  advance_ms(1300);
  // Ten tokens are too few for the step, but 1300 ms since the last row exceed the quiet time.
  const Commands fourth = system("thinking_tokens", R"({"estimated_tokens":170})");
  ASSERT_EQ(describe(fourth), Lines{"reasoning.progress"});
  EXPECT_EQ(payload(fourth[0])["estimatedTokens"], 170);
  advance_ms(5000);
  // Five seconds have passed, yet the kept maximum is still 170, so there is no growth to show.
  EXPECT_TRUE(system("thinking_tokens", R"({"estimated_tokens":20})").empty());  // smaller: the larger is kept
  EXPECT_EQ(mapper_.thinking_progress.estimated_tokens, 170u);
  // A negative, a fraction, a string and a missing value are all refused.
  for (const char* bad : {R"({"estimated_tokens":-5})", R"({"estimated_tokens":5.5})", R"({"estimated_tokens":"9"})", "{}"})
    EXPECT_TRUE(system("thinking_tokens", bad).empty()) << bad;
}

// Two blocks are open at once, at indexes 1 and 4, and the higher index must receive the
// estimates.
TEST_F(ClaudeSystemTest, ThinkingEstimatesInsideABlockGoToTheNewestBlock) {
  open_turn(mapper_);
  ThinkingBlock older;
  older.activity_id = contracts::EventId::trusted("older");
  ThinkingBlock newer;
  newer.activity_id = contracts::EventId::trusted("newer");
  // Two different letters make it visible which end of the text is kept: the last 2000 characters
  // are all "b".
  newer.text = std::string(1000, 'a') + std::string(2000, 'b');
  mapper_.thinking_blocks.emplace(1, older);
  mapper_.thinking_blocks.emplace(4, newer);
  // 99 is one short of the step, so only the phase change comes out.
  EXPECT_EQ(describe(system("thinking_tokens", R"({"estimated_tokens":99})")), Lines{"turn.phase"});
  const Commands out = system("thinking_tokens", R"({"estimated_tokens":150})");
  ASSERT_EQ(describe(out), Lines{"reasoning.progress"});
  EXPECT_EQ(as_activity(out[0]).activity.id.str(), "newer");
  EXPECT_EQ(payload(out[0])["detail"], std::string(2000, 'b'));
  // A drop makes no row and does not wrap around, but the block still stores the lower value,
  // unlike the progress outside blocks.
  EXPECT_TRUE(system("thinking_tokens", R"({"estimated_tokens":40})").empty());
  EXPECT_EQ(mapper_.thinking_blocks.at(4).estimate, 40u);
  // Estimates for a block must not open the separate progress row.
  EXPECT_FALSE(mapper_.thinking_progress.activity_id);
}

// One capture spans both the ignored names and an unknown one. Comparing all its lines at the end
// proves that the ignored names logged nothing.
TEST_F(ClaudeSystemTest, UnknownSubtypesAreLoggedAtDebugOnly) {
  support::log::Capture capture(support::log::Filter::parse("debug").value());
  for (const char* ignored : {"init", "commands_changed", "hook_started", "hook_progress", "hook_response", "files_persisted"})
    EXPECT_TRUE(system(ignored, "{}").empty()) << ignored;
  EXPECT_TRUE(system("foo", "{}").empty());
  EXPECT_EQ(capture.lines(), Lines{"DEBUG kavri_provider::mapping: unhandled Claude system message subtype=foo"});
}

TEST_F(ClaudeSystemTest, TheSideEventsRouteEveryItem) {
  auto side = claude_output_side_events();
  // Set before the request so that the read is put to the user as an approval.
  mapper_.runtime_mode = contracts::RuntimeMode::ApprovalRequired;
  open_turn(mapper_);
  claude::PermissionRequest read;
  read.tool_name = "Read";
  read.tool_use_id = "u";
  EXPECT_EQ(describe(side->map_permission_request(mapper_, "cli-1", read).commands), Lines{"approval.requested"});
  // Uses the id of the request above, so it resolves the approval that is still pending.
  EXPECT_EQ(describe(side->map_request_cancelled(mapper_, "cli-1")), Lines{"approval.resolved"});
  EXPECT_EQ(describe(side->map_system_message(mapper_, "compact_boundary", Json())), Lines{"context-compaction"});
  // Start, delta and stop share the parent "p" and index 0, so they address one streamed block.
  // The one-letter delta makes no row of its own; the stop does.
  EXPECT_EQ(describe(side->map_agent_block_start(mapper_, "t", "p", 0, "text")), Lines{"agent.message"});
  EXPECT_TRUE(side->map_agent_block_delta(mapper_, "p", 0, "text_delta", Json{{"text", "x"}}).empty());
  EXPECT_EQ(describe(side->map_agent_block_stop(mapper_, "p", 0)), Lines{"agent.message"});
  // This final element repeats the text just streamed under the same parent and adds no row.
  EXPECT_TRUE(side->map_agent_final_item(mapper_, "t", "p", Json{{"type", "text"}, {"text", "x"}}).empty());
}

// Lines as the CLI writes them, through the session's entry point with these side events.
TEST_F(ClaudeSystemTest, TheBackgroundTaskFixtureMapsThroughTheSessionEntry) {
  std::ifstream file(std::string(KAVRI_FIXTURES_DIR) + "/claude/system-background-tasks.jsonl");
  // Stops here when the fixture cannot be opened, as the loop below would otherwise read no lines
  // at all.
  ASSERT_TRUE(file);
  auto side = claude_output_side_events();
  Lines kinds;
  Commands all;
  for (std::string line; std::getline(file, line);) {
    auto message = claude::parse_claude_line(line);
    ASSERT_TRUE(message) << line;
    MappingOutput out = map_claude_message(mapper_, *side, claude::ClaudeProcessEvent(claude::MessageEvent{*message}));
    for (auto& command : out.commands) {
      // Described before the command is moved into `all`, so `kinds` and `all` share the same
      // indexes.
      kinds.push_back(describe(command));
      all.push_back(std::move(command));
    }
    // One second per line gives the rows distinct times, as in a live session.
    advance_ms(1000);
  }
  // The whole sequence is fixed, and the checks below pick rows by their position in it: 4 and 5
  // are the starts, 6 to 11 the progress rows, 13 and 14 the endings.
  EXPECT_EQ(kinds, (Lines{"session:running", "turn.phase", "runtime.warning", "turn.phase", "task.started",
                          "task.started", "task.progress", "task.progress", "task.progress", "task.progress",
                          "task.progress", "task.progress", "task.updated", "task.completed", "task.completed",
                          "context-compaction"}));
  EXPECT_EQ(as_activity(all[4]).activity.summary, "Background command started \u00b7 Run the test suite in the background");
  EXPECT_EQ(payload(all[4])["agentKind"], "background");
  // Rows 9 and 11 carry the same id, so they are two states of one workflow member, the later one
  // failed.
  EXPECT_EQ(payload(all[9])["taskId"], "wf-review:wf:1");
  EXPECT_EQ(payload(all[11])["taskId"], "wf-review:wf:1");  // the second report changed only this member
  EXPECT_EQ(payload(all[11])["status"], "failed");
  EXPECT_EQ(payload(all[11])["error"], "context window exceeded");
  // The notification's label comes from the type recorded at the start of the task.
  EXPECT_EQ(as_activity(all[13]).activity.summary, "Background command finished \u00b7 412 tests passed");
  EXPECT_EQ(as_activity(all[14]).activity.tone, OrchestrationThreadActivityTone::Error);
  EXPECT_EQ(as_activity(all[14]).activity.summary, "Workflow failed \u00b7 One reviewer failed");
  // The metadata is the payload itself, so its members sit at the top level.
  EXPECT_EQ(payload(all[15])["pre_tokens"], 181000);
}

}  // namespace
}  // namespace kavri::provider::mapping
