/*
 * Drives the request mapping through a real Codex mapper and checks the activities, the pending
 * map and the replies. Most tests map a request with a shared helper, read requestId from its
 * payload and pass it to a resolver, as a client would. Each test builds its own mapper, so the
 * counts of pending requests start at zero. A turn is opened only where the turn id or the noted
 * file changes matter.
 */
#include "kavri/provider/mapping/codex_requests.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/provider/codex_mapper.hpp"
#include "kavri/provider/mapping/codex_messages.hpp"

namespace kavri::provider::mapping {
namespace {

using contracts::ProviderApprovalDecision;

// Gives a mapper on which no turn has been opened by the test; requests can be mapped in that
// state too.
ProviderMapper codex_request_mapper() {
  return new_codex_mapper(contracts::ThreadId::trusted("t1"), contracts::ProviderInstanceId::trusted("codex"),
                          contracts::RuntimeMode::ApprovalRequired);
}

// std::get throws when the command holds another alternative, so a wrong command type fails the
// test. The result refers into the command, which has to stay alive while it is used.
const contracts::OrchestrationThreadActivity& request_activity(const contracts::InternalCommand& command) {
  return std::get<contracts::ThreadActivityAppendCommand>(command).activity;
}
// Returns the payload by value, so it stays usable after the command is gone.
Json request_payload(const contracts::InternalCommand& command) { return contracts::json_of(request_activity(command).payload); }

// Maps one request and gives its activity's payload.
Json codex_request(ProviderMapper& m, std::string_view method, const Json& params, Json id = 1) {
  Commands commands = map_codex_server_request(m, method, id, params);
  // EXPECT is used because ASSERT can't return from a function that gives a value. If the list
  // were empty, at(0) would throw instead of reading past the end.
  EXPECT_EQ(commands.size(), 1u);
  return request_payload(commands.at(0));
}

// Six listed methods plus one outside the table, which must come back as "unknown" with its own
// name as tool name. The expected texts are spelled out because the table is private to the source
// file.
TEST(CodexRequests, EachApprovalMethodHasItsKindSummaryAndToolName) {
  struct Case {
    std::string_view method, type, kind, summary, tool;
  };
  const Case cases[] = {
      {"item/commandExecution/requestApproval", "command_execution_approval", "command", "Command approval requested", "Bash"},
      {"execCommandApproval", "command_execution_approval", "command", "Command approval requested", "Bash"},
      {"item/fileChange/requestApproval", "file_change_approval", "file-change", "File-change approval requested", "Edit"},
      {"applyPatchApproval", "file_change_approval", "file-change", "File-change approval requested", "Edit"},
      {"item/fileRead/requestApproval", "file_read_approval", "file-read", "File-read approval requested", "Read"},
      {"item/tool/call", "dynamic_tool_call", "tool", "Tool call approval requested", "Tool"},
      {"item/permissions/requestApproval", "unknown", "tool", "Approval requested", "item/permissions/requestApproval"},
  };
  ProviderMapper m = codex_request_mapper();
  // Opens a turn so that open_turn holds the id each activity is compared with below.
  reset_and_open_turn(m);
  for (const Case& c : cases) {
    // All cases reuse the id "srv-1"; they must still end up as separate pending entries, because
    // the key is the generated request id.
    Commands commands = map_codex_server_request(m, c.method, Json("srv-1"), Json::object());
    ASSERT_EQ(commands.size(), 1u);
    const auto& a = request_activity(commands[0]);
    EXPECT_EQ(a.kind, "approval.requested");
    EXPECT_EQ(a.tone, contracts::OrchestrationThreadActivityTone::Approval);
    EXPECT_EQ(a.summary, c.summary) << c.method;
    EXPECT_EQ(a.turn_id, m.open_turn->turn_id);
    const Json p = contracts::json_of(a.payload);
    EXPECT_EQ(p["requestType"], c.type) << c.method;
    EXPECT_EQ(p["requestKind"], c.kind) << c.method;
    EXPECT_EQ(p["toolName"], c.tool) << c.method;
    const std::string id = p["requestId"].get<std::string>();
    // Checked before the lookups below, since operator[] would insert an empty entry for a missing
    // id and spoil the final count.
    ASSERT_TRUE(m.pending_server_requests.contains(id));
    EXPECT_EQ(m.pending_server_requests[id].method, c.method);
    EXPECT_EQ(m.pending_server_requests[id].id, "srv-1");
  }
  // Nothing was resolved, so all seven requests are still pending.
  EXPECT_EQ(m.pending_server_requests.size(), std::size(cases));
}

TEST(CodexRequests, BothCommandMethodsGiveTheSameActivityApartFromIdAndArgs) {
  ProviderMapper m = codex_request_mapper();
  // The reason is padded with spaces here and not in the second request. It must be trimmed in
  // decisionReason yet stay as sent in args, which is why args is left out of the comparison.
  Json a = codex_request(m, "item/commandExecution/requestApproval",
                   Json::parse(R"({"command":["git","status"],"itemId":"call_1","reason":" needs write "})"));
  Json b = codex_request(m, "execCommandApproval", Json::parse(R"({"command":["git","status"],"itemId":"call_1","reason":"needs write"})"));
  EXPECT_EQ(a["detail"], "git status");
  EXPECT_EQ(a["decisionReason"], "needs write");
  EXPECT_EQ(a["toolUseId"], "call_1");
  EXPECT_EQ(a["args"]["reason"], " needs write ");
  // Pointers let the loop erase from a and b themselves rather than from copies. requestId goes as
  // well, because it is new for each request.
  for (Json* p : {&a, &b}) {
    p->erase("requestId");
    p->erase("args");
  }
  EXPECT_EQ(a, b);
}

// Uses a file-change method without an itemId, so the fallback is visible as the method name and
// no noted files can replace it.
TEST(CodexRequests, DetailRules) {
  ProviderMapper m = codex_request_mapper();
  const std::string long_reason(450, 'r');
  // The rows follow the order of preference. In ["a",1," b"] the number is dropped and the
  // separator meets the leading space of " b", which gives two spaces.
  struct Case {
    const char* params;
    std::string detail;
  } cases[] = {
      {R"({"command":" ls ","reason":"r"})", "ls"},
      {R"({"command":[],"reason":"r"})", ""},
      {R"({"command":["a",1," b"]})", "a  b"},
      // every string element as written, an empty one included
      {R"({"command":["","ls",""]})", " ls "},
      {R"({"command":"  ","reason":" why "})", "why"},
      {R"({"tool":"lookup"})", "lookup"},
      {R"({})", "applyPatchApproval"},
      {R"([1])", "applyPatchApproval"},
      {R"(null)", "applyPatchApproval"},
  };
  for (const Case& c : cases) EXPECT_EQ(codex_request(m, "applyPatchApproval", Json::parse(c.params))["detail"], c.detail) << c.params;
  // 450 characters go in and the first 400 come out.
  EXPECT_EQ(codex_request(m, "applyPatchApproval", Json{{"reason", long_reason}})["detail"], long_reason.substr(0, 400));
  // An explicit null itemId reads as null in the payload, and with no reason given the
  // decisionReason key is absent rather than null.
  const Json bare = codex_request(m, "applyPatchApproval", Json::parse(R"({"itemId":null})"));
  EXPECT_TRUE(bare["toolUseId"].is_null());
  EXPECT_FALSE(bare.contains("decisionReason"));
  // A numeric id must not be turned into text.
  EXPECT_EQ(codex_request(m, "applyPatchApproval", Json::parse(R"({"itemId":17})"))["toolUseId"], 17);
}

TEST(CodexRequests, UserInputRequestsCarryTheirQuestionRecords) {
  ProviderMapper m = codex_request_mapper();
  // Of three entries only the first survives: the second has no id and 7 is not an object. The
  // survivor's id is trimmed, and the missing header, description and multiSelect get default
  // values.
  const Json p = codex_request(m, "item/tool/requestUserInput", Json::parse(R"({"questions":[
      {"id":" q1 ","question":"Which?","options":[{"label":"A"}]},{"question":"no id"},7]})"));
  EXPECT_EQ(p["questions"], Json::parse(R"([{"id":"q1","header":"Question","question":"Which?",
      "options":[{"label":"A","description":""}],"multiSelect":false}])"));
  // Missing questions, questions of the wrong type and null params must each still give a question
  // activity, with an empty list, so the request can be answered.
  for (const char* params : {R"({})", R"({"questions":"x"})", R"(null)"}) {
    Commands commands = map_codex_server_request(m, "item/tool/requestUserInput", Json(2), Json::parse(params));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(request_activity(commands[0]).kind, "user-input.requested");
    EXPECT_EQ(request_activity(commands[0]).summary, "User input requested");
    EXPECT_EQ(request_payload(commands[0])["questions"], Json::array()) << params;
  }
  // One request from the first part and three from the loop.
  EXPECT_EQ(m.pending_server_requests.size(), 4u);
}

TEST(CodexRequests, AnApprovalIsResolvedOnce) {
  ProviderMapper m = codex_request_mapper();
  // An unlisted method is used on purpose: it has to be pending and answerable like the listed
  // ones, and its numeric id has to survive.
  const std::string id = codex_request(m, "item/unheardOf", Json::object(), Json(42))["requestId"].get<std::string>();
  // An unknown id gives nothing and must leave the real request pending, which the next call
  // relies on.
  EXPECT_FALSE(map_codex_approval_resolved(m, "not-pending", ProviderApprovalDecision::Accept));
  auto resolved = map_codex_approval_resolved(m, id, ProviderApprovalDecision::AcceptForSession);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->request.method, "item/unheardOf");
  EXPECT_EQ(resolved->request.id, 42);
  EXPECT_EQ(resolved->result, Json::parse(R"({"decision":"acceptForSession"})"));
  EXPECT_EQ(request_activity(resolved->command).kind, "approval.resolved");
  EXPECT_EQ(request_activity(resolved->command).summary, "Approval resolved");
  EXPECT_EQ(request_payload(resolved->command), (Json{{"requestId", id}, {"decision", "acceptForSession"}}));
  // The first answer removed the entry, so a second one finds nothing even with a different
  // decision.
  EXPECT_FALSE(map_codex_approval_resolved(m, id, ProviderApprovalDecision::Accept));
  // Covers the other three decision names. Each round maps a new request, because resolving uses
  // it up.
  for (auto [decision, text] : {std::pair{ProviderApprovalDecision::Accept, "accept"},
                                std::pair{ProviderApprovalDecision::Decline, "decline"},
                                std::pair{ProviderApprovalDecision::Cancel, "cancel"}}) {
    const std::string next = codex_request(m, "applyPatchApproval", Json::object())["requestId"].get<std::string>();
    EXPECT_EQ(map_codex_approval_resolved(m, next, decision)->result["decision"], text);
  }
}

TEST(CodexRequests, AnswersBecomeListsOfTexts) {
  ProviderMapper m = codex_request_mapper();
  const std::string id = codex_request(m, "item/tool/requestUserInput", Json::object(), Json("u1"))["requestId"].get<std::string>();
  // The keys are out of order on purpose, and the values cover a list, a string, a boolean, null
  // and an object.
  const Json answers = Json::parse(R"({"q2":["a",3],"q1":"yes","q4":true,"q3":null,"q5":{"k":1}})");
  auto resolved = map_codex_user_input_resolved(m, id, answers);
  ASSERT_TRUE(resolved);
  // Compared as text and not as Json, so the ascending order of the question ids is checked too.
  // The null answer keeps its key with an empty list, and the object becomes a single text.
  EXPECT_EQ(support::to_json_text(resolved->result),
            R"({"answers":{"q1":{"answers":["yes"]},"q2":{"answers":["a","3"]},"q3":{"answers":[]},)"
            R"("q4":{"answers":["true"]},"q5":{"answers":["{\"k\":1}"]}}})");
  EXPECT_EQ(resolved->request.id, "u1");
  EXPECT_EQ(request_activity(resolved->command).kind, "user-input.resolved");
  EXPECT_EQ(request_activity(resolved->command).summary, "User input resolved");
  // The activity keeps the original types, so 3 is still a number here and q3 is still null.
  EXPECT_EQ(request_payload(resolved->command)["answers"], answers);
  EXPECT_FALSE(map_codex_user_input_resolved(m, id, answers));
}

TEST(CodexRequests, RequestsDroppedAtATurnsEndAreClosedAsCancelled) {
  ProviderMapper m = codex_request_mapper();
  // One approval and one question, as the two are closed with different kinds, summaries and
  // payload keys.
  const std::string approval = codex_request(m, "execCommandApproval", Json::object())["requestId"].get<std::string>();
  const std::string question = codex_request(m, "item/tool/requestUserInput", Json::object())["requestId"].get<std::string>();
  Commands commands = drop_pending_codex_requests(m);
  EXPECT_TRUE(m.pending_server_requests.empty());
  ASSERT_EQ(commands.size(), 2u);
  // Indexed by request id because the ids are random, so the order of the two commands can't be
  // relied on.
  std::map<std::string, Json> by_id;
  for (const auto& command : commands) by_id[request_payload(command)["requestId"].get<std::string>()] = request_payload(command);
  EXPECT_EQ(by_id[approval], (Json{{"requestId", approval}, {"decision", "cancel"}}));
  EXPECT_EQ(by_id[question], (Json{{"requestId", question}, {"answers", Json::object()}}));
  for (const auto& command : commands) {
    const auto& a = request_activity(command);
    const bool is_question = request_payload(command)["requestId"] == question;
    EXPECT_EQ(a.kind, is_question ? "user-input.resolved" : "approval.resolved");
    EXPECT_EQ(a.summary, is_question ? "User input cancelled" : "Approval resolved");
  }
  // A late answer to a dropped request gives nothing, and a second drop has nothing left to close.
  EXPECT_FALSE(map_codex_approval_resolved(m, approval, ProviderApprovalDecision::Accept));
  EXPECT_TRUE(drop_pending_codex_requests(m).empty());
}

// The app-server's file-change approval names no file: the files come from the file change it started just
// before, so the user sees what is to be written rather than the request's method.
TEST(CodexRequests, AFileChangeApprovalNamesTheFilesOfItsFileChange) {
  ProviderMapper m = codex_request_mapper();
  // The turn is opened before the file change starts, because opening one forgets the changes
  // noted so far.
  reset_and_open_turn(m);
  (void)map_codex_notification(m, "item/started", Json::parse(R"({"item":{"type":"fileChange","id":"call_8","status":"inProgress",
      "changes":[{"path":"/w/greeting.txt","kind":{"type":"add"},"diff":"hi\n"},{"path":"/w/b.rs","kind":{"type":"update"}}]}})"));
  // The null reason counts as absent, so the detail falls back to the method and is then replaced
  // by the noted paths, joined in the order of the changes.
  const Json asked = codex_request(m, "item/fileChange/requestApproval",
                                   Json::parse(R"({"itemId":"call_8","reason":null,"grantRoot":null,"threadId":"x","turnId":"y"})"));
  EXPECT_EQ(asked["detail"], "/w/greeting.txt, /w/b.rs");
  EXPECT_EQ(asked["toolUseId"], "call_8");
  // A reason the app-server gives still comes first; a change it never started leaves the method.
  EXPECT_EQ(codex_request(m, "item/fileChange/requestApproval",
                          Json::parse(R"({"itemId":"call_8","reason":"needs write access to /etc"})"))["detail"],
            "needs write access to /etc");
  // No change was started under call_9, so the lookup fails and the method stays as the detail.
  EXPECT_EQ(codex_request(m, "item/fileChange/requestApproval", Json::parse(R"({"itemId":"call_9"})"))["detail"],
            "item/fileChange/requestApproval");
  // Once the change is done, or at the next turn, its files are forgotten.
  (void)map_codex_notification(m, "item/completed", Json::parse(R"({"item":{"type":"fileChange","id":"call_8","status":"completed","changes":[]}})"));
  // The same itemId that gave two paths above now gives the method, since the completed notice
  // removed its entry.
  EXPECT_EQ(codex_request(m, "item/fileChange/requestApproval", Json::parse(R"({"itemId":"call_8"})"))["detail"],
            "item/fileChange/requestApproval");
  (void)map_codex_notification(m, "item/started", Json::parse(R"({"item":{"type":"fileChange","id":"call_10","changes":[{"path":"a.rs"}]}})"));
  // call_10 is started but never completed, so only the new turn can have cleared its files.
  reset_and_open_turn(m);
  EXPECT_EQ(codex_request(m, "item/fileChange/requestApproval", Json::parse(R"({"itemId":"call_10"})"))["detail"],
            "item/fileChange/requestApproval");
}

}  // namespace
}  // namespace kavri::provider::mapping
