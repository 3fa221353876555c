/*
 * Runs permission requests through the mapping against a real mapper with an open turn, then
 * checks the commands, the CLI answer and the pending table. The tests cover plan capture, the
 * immediate allow, approvals by tool class, questions, and the ways a waiting request is closed.
 * Follow-up calls use the "requestId" read from the emitted activity, as a client would, since the
 * key is random. Payloads are often compared as whole JSON texts, so an extra or missing key fails
 * the test as well as a wrong value.
 */
#include "kavri/provider/mapping/claude_requests.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/mapping/mapping_test_support.hpp"

namespace kavri::provider::mapping {
namespace {

using contracts::ProviderApprovalDecision;
using contracts::RuntimeMode;
using testing::as_activity;
using testing::payload;

// The input is given as JSON text, so a case can also pass something that is not an object, such
// as "null".
claude::PermissionRequest permission_request(std::string tool, std::string_view input = "{}") {
  claude::PermissionRequest r;
  r.tool_name = std::move(tool);
  r.input = Json::parse(input);
  r.tool_use_id = "toolu_9";
  return r;
}

class ClaudeRequestsTest : public testing::MappingTest {
 protected:
  // The open turn is needed for plan capture and for the turn id on activities; a test that wants
  // none resets it.
  void SetUp() override { open_turn(mapper_); }
  // Requests share the id "cli-1" unless a test must tell them apart by CLI id.
  MappingOutput ask(const claude::PermissionRequest& r, std::string cli_id = "cli-1") {
    return map_permission_request(mapper_, cli_id, r);
  }
  // Reads the generated key from the first command; at() makes an output without commands throw
  // instead of reading past the end.
  std::string requested_id(const MappingOutput& out) { return payload(out.commands.at(0))["requestId"]; }
};

TEST_F(ClaudeRequestsTest, APlanIsCapturedAndTheCliToldToStop) {
  // The spaces around the plan text show that it is trimmed: "  # P  " is stored as "# P".
  const MappingOutput out = ask(permission_request("ExitPlanMode", R"({"plan":"  # P  "})"));
  ASSERT_EQ(out.commands.size(), 1u);
  const auto& upsert = std::get<contracts::ThreadProposedPlanUpsertCommand>(out.commands[0]);
  EXPECT_EQ(upsert.proposed_plan.id.str(), "plan:t1:turn:" + turn());
  EXPECT_EQ(upsert.proposed_plan.plan_markdown, "# P");
  EXPECT_EQ(upsert.proposed_plan.turn_id->str(), turn());
  EXPECT_FALSE(upsert.proposed_plan.implemented_at);
  EXPECT_TRUE(upsert.command_id.str().starts_with("provider:t1:proposed-plan-upsert:"));
  ASSERT_TRUE(out.answer);
  EXPECT_EQ(out.answer->first, "cli-1");
  const auto& deny = std::get<claude::PermissionDeny>(out.answer->second);
  EXPECT_EQ(deny.message, kPlanCapturedMessage);
  // Pins the exact length, so an accidental change to the wording, such as a lost space where the
  // two literals join, is noticed.
  EXPECT_EQ(deny.message.size(), 125u);
  EXPECT_FALSE(deny.interrupt);

  // In turn: blank after trimming, not a string, no plan member, and an input that is not an
  // object. None of them yields a plan, yet each must still be denied so that the CLI stops.
  for (const char* input : {R"({"plan":"   "})", R"({"plan":5})", "{}", "null"}) {
    const MappingOutput blank = ask(permission_request("ExitPlanMode", input));
    EXPECT_TRUE(blank.commands.empty()) << input;
    EXPECT_TRUE(blank.answer && std::holds_alternative<claude::PermissionDeny>(blank.answer->second)) << input;
  }
  // Plans are answered on the spot, so none of the five requests may be left waiting.
  EXPECT_TRUE(mapper_.pending_requests.empty());
}

// No mode is set here, so the test relies on the fixture's mapper starting in full access.
TEST_F(ClaudeRequestsTest, FullAccessAllowsAtOnceForTheSession) {
  const MappingOutput out = ask(permission_request("Bash", R"({"command":"ls"})"));
  EXPECT_TRUE(out.commands.empty());
  ASSERT_TRUE(out.answer);
  const auto& allow = std::get<claude::PermissionAllow>(out.answer->second);
  EXPECT_FALSE(allow.updated_input);
  EXPECT_EQ(allow.tool_use_id, "toolu_9");
  ASSERT_TRUE(allow.updated_permissions);
  // With no suggestions the answer holds a single rule naming just the tool; the command "ls" does
  // not appear, so the rule is not limited to that command.
  EXPECT_EQ(support::to_json_text(Json(*allow.updated_permissions)),
            R"([{"behavior":"allow","destination":"session","rules":[{"toolName":"Bash"}],"type":"addRules"}])");
  EXPECT_TRUE(mapper_.pending_requests.empty());

  auto suggested = permission_request("Edit");
  // Starts with a destination other than "session" to prove that it is overwritten, while type and
  // mode survive.
  suggested.permission_suggestions = std::vector<Json>{Json::parse(R"({"type":"setMode","mode":"acceptEdits","destination":"localSettings"})")};
  const auto answer = session_allow_answer(suggested);
  EXPECT_EQ(support::to_json_text(Json(*answer.updated_permissions)),
            R"([{"destination":"session","mode":"acceptEdits","type":"setMode"}])");
}

TEST_F(ClaudeRequestsTest, ApprovalRequestsByToolClass) {
  mapper_.runtime_mode = RuntimeMode::ApprovalRequired;
  struct Case {
    const char* tool;
    const char* type;
    const char* kind;  // nullptr: no requestKind
    const char* summary;
  };
  // One or two tools for each branch of the classification. WebSearch shows that the read class
  // covers more than files, and the mcp tool takes the default branch.
  const Case cases[] = {
      {"Read", "file_read_approval", "file-read", "File-read approval requested"},
      {"WebSearch", "file_read_approval", "file-read", "File-read approval requested"},
      {"Write", "file_change_approval", "file-change", "File-change approval requested"},
      {"Bash", "command_execution_approval", "command", "Command approval requested"},
      {"mcp__browser__navigate", "dynamic_tool_call", nullptr, "Approval requested"},
  };
  for (const Case& c : cases) {
    // Every case uses the same CLI id, so five entries end up pending together, each under its own
    // key.
    const MappingOutput out = ask(permission_request(c.tool, R"({"file_path":"/a"})"));
    EXPECT_FALSE(out.answer) << c.tool;
    ASSERT_EQ(out.commands.size(), 1u) << c.tool;
    const auto& activity = as_activity(out.commands[0]).activity;
    EXPECT_EQ(activity.kind, "approval.requested");
    EXPECT_EQ(activity.tone, contracts::OrchestrationThreadActivityTone::Approval);
    EXPECT_EQ(activity.summary, c.summary);
    EXPECT_EQ(activity.turn_id->str(), turn());
    const Json& p = payload(out.commands[0]);
    EXPECT_EQ(p["requestType"], c.type) << c.tool;
    // Checks the presence of the key itself: a null "requestKind" would fail for the mcp tool.
    EXPECT_EQ(p.contains("requestKind"), c.kind != nullptr) << c.tool;
    if (c.kind) EXPECT_EQ(p["requestKind"], c.kind);
    // The detail is the tool name, a colon and the input as JSON, for example `Read:
    // {"file_path":"/a"}`.
    EXPECT_EQ(p["detail"], std::string(c.tool) + R"(: {"file_path":"/a"})");
    EXPECT_EQ(p["toolName"], c.tool);
    EXPECT_EQ(p["toolUseId"], "toolu_9");
    EXPECT_FALSE(p.contains("decisionReason"));
    // The lookup throws if the id shown to the user is not the table's key, which would make the
    // request impossible to resolve.
    const PendingRequest& pending = mapper_.pending_requests.at(p["requestId"]);
    EXPECT_EQ(pending.cli_request_id, "cli-1");
    EXPECT_FALSE(pending.is_question);
  }
  // The reason is an optional key: absent in the cases above, copied as it stands when the request
  // has one.
  auto reasoned = permission_request("Bash");
  reasoned.decision_reason = "outside the project";
  EXPECT_EQ(payload(ask(reasoned).commands[0])["decisionReason"], "outside the project");
}

TEST_F(ClaudeRequestsTest, QuestionsWaitForAnswers) {
  mapper_.runtime_mode = RuntimeMode::FullAccess;  // questions are asked in every mode
  // The first question has padded text, an option without a description and "multiSelect" as a
  // string; the second has no question text.
  const auto asked = permission_request("AskUserQuestion",
                             R"({"questions":[{"question":"  Which one? ","options":[{"label":"A"}],"multiSelect":"true"},)"
                             R"({"header":"Only a header"}]})");
  const MappingOutput out = ask(asked, "cli-q");
  EXPECT_FALSE(out.answer);
  ASSERT_EQ(out.commands.size(), 1u);
  EXPECT_EQ(as_activity(out.commands[0]).activity.kind, "user-input.requested");
  EXPECT_EQ(as_activity(out.commands[0]).activity.summary, "User input requested");
  const std::string id = requested_id(out);
  // Mapping trims the question and uses it as the id, fills in the header "Question", copies the
  // label into the description and reads the string "true" as false. The entry with only a header
  // is dropped.
  EXPECT_EQ(support::to_json_text(payload(out.commands[0])["questions"]),
            R"([{"header":"Question","id":"Which one?","multiSelect":false,)"
            R"("options":[{"description":"A","label":"A"}],"question":"Which one?"}])");
  // A UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(id.size(), 36u);

  // An unknown id must leave the table alone; the real question is still resolved right after.
  EXPECT_FALSE(map_permission_resolved(mapper_, "unknown", ProviderApprovalDecision::Accept));
  const Json answers = Json::parse(R"({"Which one?":"A"})");
  const auto resolved = map_user_input_resolved(mapper_, id, answers);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->pending.cli_request_id, "cli-q");
  EXPECT_EQ(resolved->updated_input["answers"], answers);
  // Compared with the original input, so the padded text and the header-only entry must come back
  // to the CLI untouched.
  EXPECT_EQ(resolved->updated_input["questions"], asked.input["questions"]);
  EXPECT_EQ(as_activity(resolved->command).activity.summary, "User input submitted");
  EXPECT_EQ(support::to_json_text(payload(resolved->command)), R"({"answers":{"Which one?":"A"},"requestId":")" + id + "\"}");
  // The first submission removed the entry, so sending the same answers again has no effect.
  EXPECT_FALSE(map_user_input_resolved(mapper_, id, answers));
}

TEST_F(ClaudeRequestsTest, ResolutionsTakeEachRequestOnce) {
  mapper_.runtime_mode = RuntimeMode::Auto;
  const std::string approval = requested_id(ask(permission_request("Write")));
  // Answers sent to an approval are refused without using it up; the next lines prove that it can
  // still be decided.
  EXPECT_FALSE(map_user_input_resolved(mapper_, approval, Json::object()));
  EXPECT_TRUE(mapper_.pending_requests.contains(approval));
  const auto decided = map_permission_resolved(mapper_, approval, ProviderApprovalDecision::AcceptForSession);
  ASSERT_TRUE(decided);
  EXPECT_EQ(as_activity(decided->command).activity.kind, "approval.resolved");
  EXPECT_EQ(as_activity(decided->command).activity.summary, "Approval resolved");
  // The type and kind are worked out again from "Write" and must equal those of a file-change
  // request.
  EXPECT_EQ(support::to_json_text(payload(decided->command)),
            R"({"decision":"acceptForSession","requestId":")" + approval +
                R"(","requestKind":"file-change","requestType":"file_change_approval"})");
  EXPECT_FALSE(map_permission_resolved(mapper_, approval, ProviderApprovalDecision::Accept));

  // The input is "{}", so this also shows that a question without any questions is still stored as
  // pending.
  const std::string question = requested_id(ask(permission_request("AskUserQuestion")));
  // A question may be declined through the approval path, and the returned entry keeps
  // `is_question` so the caller can tell which kind it was.
  const auto declined = map_permission_resolved(mapper_, question, ProviderApprovalDecision::Decline);
  ASSERT_TRUE(declined);
  EXPECT_TRUE(declined->pending.is_question);
  EXPECT_TRUE(mapper_.pending_requests.empty());
}

TEST_F(ClaudeRequestsTest, CancellationsCloseTheWithdrawnRequest) {
  mapper_.runtime_mode = RuntimeMode::AutoAcceptEdits;
  const std::string question = requested_id(ask(permission_request("AskUserQuestion"), "cli-q"));
  const std::string approval = requested_id(ask(permission_request("mcp__tracker__list"), "cli-a"));
  // Closing the turn while both requests wait shows that a withdrawal needs no open turn; its
  // activity then has no turn id, although the requests were made during one.
  mapper_.open_turn.reset();

  EXPECT_TRUE(map_request_cancelled(mapper_, "cli-unknown").empty());
  // The CLI names the request by its own id, while the payload below must carry the generated key.
  const Commands q = map_request_cancelled(mapper_, "cli-q");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(as_activity(q[0]).activity.kind, "user-input.resolved");
  EXPECT_EQ(as_activity(q[0]).activity.summary, "User input cancelled");
  EXPECT_FALSE(as_activity(q[0]).activity.turn_id);
  EXPECT_EQ(support::to_json_text(payload(q[0])), R"({"answers":{},"requestId":")" + question + "\"}");

  const Commands a = map_request_cancelled(mapper_, "cli-a");
  ASSERT_EQ(a.size(), 1u);
  // There is no "requestKind", because the mcp tool belongs to the generic class.
  EXPECT_EQ(support::to_json_text(payload(a[0])),
            R"({"decision":"cancel","requestId":")" + approval + R"(","requestType":"dynamic_tool_call"})");
  // Once withdrawn, the request is gone for both sides: neither a second withdrawal by CLI id nor
  // a late decision by key finds it.
  EXPECT_TRUE(map_request_cancelled(mapper_, "cli-a").empty());
  EXPECT_FALSE(map_permission_resolved(mapper_, approval, ProviderApprovalDecision::Accept));
}

}  // namespace
}  // namespace kavri::provider::mapping
