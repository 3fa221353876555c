#include "kavri/provider/answers.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/provider/claude_session_process.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/claude_requests.hpp"
#include "kavri/provider/mapping/codex_requests.hpp"
#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

using contracts::ProviderApprovalDecision;
using contracts::RuntimeMode;
using support::Json;

struct Row {
  std::string kind;
  Json payload;
};

// The activities appended to the thread's log after event `after`, in log order.
std::vector<Row> rows(testing::ReactorFixture& rx, const std::string& thread, std::uint64_t after = 0) {
  std::vector<Row> out;
  for (const auto& event : rx.fx().events()) {
    const auto* appended = std::get_if<contracts::ThreadActivityAppended>(&event.body);
    if (event.sequence <= after || !appended || appended->thread_id.str() != thread) continue;
    out.push_back(Row{appended->activity.kind, contracts::json_of(appended->activity.payload)});
  }
  return out;
}

// The last event stored so far.
std::uint64_t last_event(testing::ReactorFixture& rx) {
  const auto all = rx.fx().events();
  return all.empty() ? 0 : all.back().sequence;
}

void dispatch_all(testing::ReactorFixture& rx, std::vector<contracts::InternalCommand> commands) {
  for (auto& command : commands) ASSERT_EQ(server::dispatch_internal_via_port(rx.fx().runtime(), command), std::nullopt);
}

Json failure_payload(const std::string& request_id, const std::string& detail) {
  return Json::object({{"detail", detail}, {"requestId", request_id}});
}

// A row of kind `kind` about request `request_id` put into the thread's log, as the mapping of an agent's
// output would, or as an earlier run of the server did.
void log_request_row(testing::ReactorFixture& rx, const std::string& thread, const std::string& kind,
                     const std::string& request_id, Json extra = Json::object(), std::optional<std::string> turn = {}) {
  mapping::ProviderMapper scratch = mapping::new_claude_mapper(contracts::ThreadId::trusted(thread), std::nullopt,
                                                              contracts::kDefaultRuntimeMode, std::nullopt);
  Json payload = std::move(extra);
  payload["requestId"] = request_id;
  if (kind == "user-input.requested" && !payload.contains("questions"))
    payload["questions"] = Json::parse(
        R"([{"header":"Pick","id":"q","options":[{"description":"a","label":"A"}],"question":"Which one?"}])");
  auto command = mapping::append_activity(scratch, mapping::new_event_id(), contracts::OrchestrationThreadActivityTone::Info,
                                          kind, kind, std::move(payload));
  if (turn) command.activity.turn_id = contracts::TurnId::trusted(*turn);
  std::vector<contracts::InternalCommand> commands;
  commands.push_back(std::move(command));
  dispatch_all(rx, std::move(commands));
}

bool shown_open(testing::ReactorFixture& rx, const std::string& thread, const std::string& request_id) {
  return server::run_read_model_query(rx.fx().runtime(), [&](const contracts::OrchestrationReadModel& model) {
    const contracts::OrchestrationThread* found = core::find_thread(model, thread);
    return found && request_open_in_log(*found, request_id);
  });
}

bool logged(const support::log::Capture& capture, std::string_view text) {
  const auto lines = capture.lines();
  return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class ClaudeAnswerTest : public ::testing::Test {
 protected:
  ClaudeAnswerTest() {
    rx_.create_thread("t1", "claudeAgent", "claude-sonnet-4-5", RuntimeMode::ApprovalRequired);
    handle_ = make_claude_mapper_handle(contracts::ThreadId::trusted("t1"),
                                        contracts::ProviderInstanceId::trusted("claudeAgent"),
                                        RuntimeMode::ApprovalRequired, std::string("claude-sonnet-4-5"));
    ClaudeSession session = testing::scripted_claude_session("t1", script_);
    session.mapper = claude_session_mapping(handle_);
    outbox_ = session.outbox;
    rx_.reactor()->sessions->with([&](SessionMap& map) {
      map["t1"] = std::make_shared<LiveProviderSession>(LiveProviderSession{std::move(session)});
    });
  }

  mapping::ProviderMapper& state() { return *handle_->mapping->provider_mapper(); }

  // The CLI asks about `tool` with request `cli_id`; gives the request id the thread shows.
  std::string ask(const std::string& cli_id, const std::string& tool, Json input,
                  std::optional<std::vector<Json>> suggestions = std::nullopt) {
    claude::PermissionRequest request;
    request.tool_name = tool;
    request.input = std::move(input);
    request.tool_use_id = "toolu_" + cli_id;
    request.permission_suggestions = std::move(suggestions);
    mapping::MappingOutput out = mapping::map_permission_request(state(), cli_id, request);
    EXPECT_EQ(out.commands.size(), 1u);
    const auto& append = std::get<contracts::ThreadActivityAppendCommand>(out.commands.at(0));
    std::string id = contracts::top_level_string_member(append.activity.payload, "requestId").value_or("");
    dispatch_all(rx_, std::move(out.commands));
    return id;
  }
  std::string ask_bash(const std::string& cli_id, std::optional<std::vector<Json>> suggestions = std::nullopt) {
    return ask(cli_id, "Bash", Json::object({{"command", "ls"}}), std::move(suggestions));
  }
  std::optional<std::string> approve(const std::string& thread, const std::string& id, ProviderApprovalDecision decision) {
    return rx_.fx().run(answer_approval(rx_.reactor(), thread, id, decision));
  }

  testing::ReactorFixture rx_;
  std::shared_ptr<testing::ClaudeScript> script_ = std::make_shared<testing::ClaudeScript>();
  std::shared_ptr<ClaudeMapperHandle> handle_;
  std::shared_ptr<Outbox> outbox_;
};

TEST_F(ClaudeAnswerTest, AnAnswerWithoutALiveSessionFailsAndClosesTheRequestInTheThread) {
  rx_.create_thread("t2", "claudeAgent", "claude-sonnet-4-5");
  log_request_row(rx_, "t2", "approval.requested", "r9", Json::object({{"requestKind", "command"}}));
  log_request_row(rx_, "t2", "user-input.requested", "r8");
  const std::uint64_t asked = last_event(rx_);
  EXPECT_EQ(approve("t2", "r9", ProviderApprovalDecision::Accept), "no live session");
  EXPECT_EQ(rx_.fx().run(answer_user_input(rx_.reactor(), "t2", "r8", Json::object())), "no live session");
  const auto shown = rows(rx_, "t2", asked);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, "provider.approval.respond.failed");
  EXPECT_EQ(shown[0].payload, failure_payload("r9", "unknown pending approval request r9"));
  EXPECT_EQ(shown[1].kind, "provider.user-input.respond.failed");
  EXPECT_EQ(shown[1].payload, failure_payload("r8", "unknown pending user-input request r8"));
  EXPECT_FALSE(shown_open(rx_, "t2", "r9"));
  EXPECT_FALSE(shown_open(rx_, "t2", "r8"));
  EXPECT_TRUE(script_->answers.empty());

  // Closed now: a second click, or one on a request the thread never showed, adds no row.
  const std::uint64_t closed = last_event(rx_);
  EXPECT_EQ(approve("t2", "r9", ProviderApprovalDecision::Decline), "no live session");
  EXPECT_EQ(approve("t2", "r7", ProviderApprovalDecision::Accept), "no live session");
  EXPECT_TRUE(rows(rx_, "t2", closed).empty());
}

TEST_F(ClaudeAnswerTest, ARequestTheThreadShowsButTheSessionDoesNotKnowIsClosedByTheFailure) {
  // Asked of a session that is gone (the live one is another): the click must not leave it open forever.
  log_request_row(rx_, "t1", "approval.requested", "r-old", Json::object({{"requestKind", "command"}}));
  const std::uint64_t before = last_event(rx_);
  EXPECT_EQ(approve("t1", "r-old", ProviderApprovalDecision::Accept), "no such pending approval r-old");
  const auto shown = rows(rx_, "t1", before);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "provider.approval.respond.failed");
  EXPECT_EQ(shown[0].payload, failure_payload("r-old", "unknown pending approval request r-old"));
  EXPECT_FALSE(shown_open(rx_, "t1", "r-old"));
  EXPECT_TRUE(script_->answers.empty());
}

TEST_F(ClaudeAnswerTest, ASecondAnswerToAnAnsweredRequestSendsNothingAndShowsNoFailure) {
  // Two devices press "Approve once" on the same request; two answer the same question.
  support::log::Capture capture;
  const std::string id = ask_bash("c1");
  const Json questions = Json::parse(
      R"([{"header":"Pick","multiSelect":false,"options":[{"description":"a","label":"A"}],"question":"Which one?"}])");
  const std::string question = ask("q1", "AskUserQuestion", Json::object({{"questions", questions}}));
  const Json answers = Json::object({{"Which one?", "A"}});
  ASSERT_EQ(approve("t1", id, ProviderApprovalDecision::Accept), std::nullopt);
  ASSERT_EQ(rx_.fx().run(answer_user_input(rx_.reactor(), "t1", question, answers)), std::nullopt);
  const std::uint64_t before = last_event(rx_);
  EXPECT_EQ(approve("t1", id, ProviderApprovalDecision::Accept), "no such pending approval " + id);
  EXPECT_EQ(rx_.fx().run(answer_user_input(rx_.reactor(), "t1", question, answers)),
            "no such pending approval " + question);
  EXPECT_TRUE(rows(rx_, "t1", before).empty());
  EXPECT_EQ(script_->answers.size(), 2u);  // only the first answers reached the CLI
  EXPECT_TRUE(logged(capture, "an answer came for a request that is already closed"));
}

TEST_F(ClaudeAnswerTest, EachDecisionResolvesTheRequestAndThenAnswersTheCli) {
  const Json suggestion = Json::parse(
      R"({"behavior":"allow","destination":"localSettings","rules":[{"ruleContent":"ls:*","toolName":"Bash"}],"type":"addRules"})");
  const Json project_suggestion = Json::parse(R"({"destination":"projectSettings","mode":"acceptEdits","type":"setMode"})");
  struct Case {
    ProviderApprovalDecision decision;
    std::optional<std::vector<Json>> suggestions;
    std::string answer;  // with {tool} for the request's tool-use id
  };
  const std::vector<Case> cases = {
      {ProviderApprovalDecision::Accept, std::nullopt, R"({"behavior":"allow"})"},
      {ProviderApprovalDecision::AcceptForSession, std::nullopt,
       R"({"behavior":"allow","toolUseId":"{tool}","updatedPermissions":[{"behavior":"allow","destination":"session",)"
       R"("rules":[{"toolName":"Bash"}],"type":"addRules"}]})"},
      // The suggestions go back for the session only, whatever settings file the CLI meant them for.
      {ProviderApprovalDecision::AcceptForSession, std::vector<Json>{suggestion, project_suggestion, Json("odd")},
       R"({"behavior":"allow","toolUseId":"{tool}","updatedPermissions":[{"behavior":"allow","destination":"session",)"
       R"("rules":[{"ruleContent":"ls:*","toolName":"Bash"}],"type":"addRules"},{"destination":"session",)"
       R"("mode":"acceptEdits","type":"setMode"},"odd"]})"},
      {ProviderApprovalDecision::Decline, std::nullopt, R"({"behavior":"deny","message":"The user declined this action."})"},
      {ProviderApprovalDecision::Cancel, std::nullopt,
       R"({"behavior":"deny","interrupt":true,"message":"The user cancelled this action."})"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string cli = "c" + std::to_string(i);
    const std::string id = ask_bash(cli, cases[i].suggestions);
    const std::uint64_t before = last_event(rx_);
    ASSERT_EQ(approve("t1", id, cases[i].decision), std::nullopt);
    ASSERT_EQ(script_->answers.size(), i + 1);
    EXPECT_EQ(script_->answers.back().first, cli);
    std::string expected = cases[i].answer;
    if (auto at = expected.find("{tool}"); at != std::string::npos) expected.replace(at, 6, "toolu_" + cli);
    EXPECT_EQ(support::to_json_text(script_->answers.back().second), expected);
    const auto shown = rows(rx_, "t1", before);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "approval.resolved");
    EXPECT_EQ(shown[0].payload["decision"], std::string(contracts::to_string(cases[i].decision)));
    EXPECT_TRUE(state().pending_requests.empty());
  }
}

TEST_F(ClaudeAnswerTest, WhatThePumpCollectedReachesTheLogBeforeTheResolution) {
  const std::string id = ask_bash("c1");
  mapping::ProviderMapper scratch = mapping::new_claude_mapper(contracts::ThreadId::trusted("t1"), std::nullopt,
                                                              RuntimeMode::ApprovalRequired, std::nullopt);
  push_outbox_items(*outbox_, {mapping::append_activity(scratch, mapping::new_event_id(),
                                                        contracts::OrchestrationThreadActivityTone::Info,
                                                        "runtime.warning", "earlier output", Json::object())});
  const std::uint64_t before = last_event(rx_);
  ASSERT_EQ(approve("t1", id, ProviderApprovalDecision::Accept), std::nullopt);
  const auto shown = rows(rx_, "t1", before);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, "runtime.warning");
  EXPECT_EQ(shown[1].kind, "approval.resolved");
  EXPECT_FALSE(next_outbox_deadline(*outbox_));
}

TEST_F(ClaudeAnswerTest, AQuestionIsAnsweredWithTheQuestionsAndTheAnswers) {
  const Json questions = Json::parse(
      R"([{"header":"Pick","multiSelect":false,"options":[{"description":"a","label":"A"}],"question":"Which one?"}])");
  const std::string id = ask("q1", "AskUserQuestion", Json::object({{"questions", questions}}));
  const Json answers = Json::object({{"Which one?", "A"}});
  ASSERT_EQ(rx_.fx().run(answer_user_input(rx_.reactor(), "t1", id, answers)), std::nullopt);
  ASSERT_EQ(script_->answers.size(), 1u);
  EXPECT_EQ(script_->answers[0].first, "q1");
  EXPECT_EQ(script_->answers[0].second,
            Json::object({{"behavior", "allow"},
                          {"updatedInput", Json::object({{"answers", answers}, {"questions", questions}})}}));
  EXPECT_EQ(rows(rx_, "t1").back().kind, "user-input.resolved");
}

TEST_F(ClaudeAnswerTest, AnAnswerTheCliCouldNotTakeStaysResolvedAndSaysWhy) {
  const std::string id = ask_bash("c1");
  script_->answer_failure = "stdin closed";
  const std::uint64_t before = last_event(rx_);
  EXPECT_EQ(approve("t1", id, ProviderApprovalDecision::Accept), "stdin closed");
  const auto shown = rows(rx_, "t1", before);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, "approval.resolved");
  EXPECT_EQ(shown[1].kind, "provider.approval.respond.failed");
  EXPECT_EQ(shown[1].payload, failure_payload(id, "stdin closed"));
}

class CodexAnswerTest : public ::testing::Test {
 protected:
  CodexAnswerTest() {
    rx_.create_thread("t1", "codex", "gpt-5", RuntimeMode::ApprovalRequired);
    CodexSession session;
    session.thread_id = "t1";
    session.client = codex::make_shared_locked<codex::CodexClient>(
        codex::start_codex_client(rx_.fx().io().get_executor(), child_.streams()));
    session.mapper = codex::make_shared_locked<ProviderMapper>(
        new_codex_mapper(contracts::ThreadId::trusted("t1"), std::nullopt, RuntimeMode::ApprovalRequired));
    mapper_ = session.mapper;
    rx_.reactor()->sessions->with([&](SessionMap& map) {
      map["t1"] = std::make_shared<LiveProviderSession>(LiveProviderSession{std::move(session)});
    });
  }
  std::string request(std::string_view method, int rpc_id, Json params) {
    auto commands = mapping::map_codex_server_request(mapper_->value, method, Json(rpc_id), params);
    const auto& append = std::get<contracts::ThreadActivityAppendCommand>(commands.at(0));
    std::string id = contracts::top_level_string_member(append.activity.payload, "requestId").value_or("");
    dispatch_all(rx_, std::move(commands));
    return id;
  }

  testing::ReactorFixture rx_;
  codex::testing::ScriptedChild child_{rx_.fx().io().get_executor()};
  codex::SharedLocked<ProviderMapper> mapper_;
};

TEST_F(CodexAnswerTest, AnApprovalIsResolvedAndThenAnsweredByItsJsonRpcId) {
  const std::string id =
      request("item/commandExecution/requestApproval", 7, Json::object({{"command", "ls"}, {"itemId", "it_1"}}));
  const std::uint64_t before = last_event(rx_);
  ASSERT_EQ(rx_.fx().run(answer_approval(rx_.reactor(), "t1", id, ProviderApprovalDecision::AcceptForSession)),
            std::nullopt);
  EXPECT_EQ(child_.input->snapshot(),
            std::vector<std::string>{R"({"id":7,"jsonrpc":"2.0","result":{"decision":"acceptForSession"}})"});
  const auto shown = rows(rx_, "t1", before);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "approval.resolved");

  // A second device's answer: nothing is sent, and the thread, which shows the request answered, gets no row.
  const std::uint64_t answered = last_event(rx_);
  EXPECT_EQ(rx_.fx().run(answer_approval(rx_.reactor(), "t1", id, ProviderApprovalDecision::Accept)),
            "unknown request " + id);
  EXPECT_EQ(child_.input->snapshot().size(), 1u);
  EXPECT_TRUE(rows(rx_, "t1", answered).empty());
}

TEST_F(CodexAnswerTest, ARequestTheThreadShowsButTheSessionDoesNotKnowIsClosedByTheFailure) {
  log_request_row(rx_, "t1", "user-input.requested", "r-old");
  const std::uint64_t before = last_event(rx_);
  EXPECT_EQ(rx_.fx().run(answer_user_input(rx_.reactor(), "t1", "r-old", Json::object())), "unknown request r-old");
  const auto shown = rows(rx_, "t1", before);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "provider.user-input.respond.failed");
  EXPECT_EQ(shown[0].payload, failure_payload("r-old", "unknown pending user-input request r-old"));
  EXPECT_TRUE(child_.input->snapshot().empty());
}

TEST_F(CodexAnswerTest, AnswersToQuestionsGoBackAsListsOfTexts) {
  const std::string id = request("item/tool/requestUserInput", 8, Json::object({{"questions", Json::array()}}));
  ASSERT_EQ(rx_.fx().run(answer_user_input(rx_.reactor(), "t1", id, Json::object({{"q1", "yes"}}))), std::nullopt);
  EXPECT_EQ(child_.input->snapshot(),
            std::vector<std::string>{R"({"id":8,"jsonrpc":"2.0","result":{"answers":{"q1":{"answers":["yes"]}}}})"});
  EXPECT_EQ(rows(rx_, "t1").back().kind, "user-input.resolved");
}

TEST_F(CodexAnswerTest, AResponseThatCannotBeWrittenIsReportedWithTheDriversText) {
  const std::string id = request("execCommandApproval", 9, Json::object({{"command", "ls"}}));
  child_.input->fail_with = "broken pipe";
  const std::optional<std::string> failure =
      rx_.fx().run(answer_approval(rx_.reactor(), "t1", id, ProviderApprovalDecision::Decline));
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("broken pipe"), std::string::npos) << *failure;
  const auto shown = rows(rx_, "t1");
  EXPECT_EQ(shown[shown.size() - 2].kind, "approval.resolved");
  EXPECT_EQ(shown.back().kind, "provider.approval.respond.failed");
  EXPECT_EQ(shown.back().payload, failure_payload(id, *failure));
}

TEST(RequestOpenInLogTest, ARequestIsOpenUntilResolvedOrFoundGone) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> rows;  // kind, and the detail of a failure row
    bool open;
  };
  const std::vector<Case> cases = {
      {"asked", {{"approval.requested", ""}}, true},
      {"answered", {{"approval.requested", ""}, {"approval.resolved", ""}}, false},
      {"found gone", {{"approval.requested", ""}, {"provider.approval.respond.failed", "Unknown pending approval request r"}}, false},
      {"found stale", {{"approval.requested", ""}, {"provider.approval.respond.failed", "stale pending approval request"}}, false},
      {"answered, answer not sent", {{"approval.requested", ""}, {"approval.resolved", ""}, {"provider.approval.respond.failed", "stdin closed"}}, false},
      {"a failure that leaves it answerable", {{"approval.requested", ""}, {"provider.approval.respond.failed", "stdin closed"}}, true},
      {"answer stored first (the same millisecond)", {{"approval.resolved", ""}, {"approval.requested", ""}}, false},
      {"question answered", {{"user-input.requested", ""}, {"user-input.resolved", ""}}, false},
      {"question found gone", {{"user-input.requested", ""}, {"provider.user-input.respond.failed", "unknown pending user-input request r"}}, false},
      {"question and another kind's answer", {{"user-input.requested", ""}, {"approval.resolved", ""}}, true},
      {"never asked", {{"approval.resolved", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    contracts::OrchestrationThread thread;
    thread.id = contracts::ThreadId::trusted("t1");
    for (const auto& [kind, detail] : c.rows) {
      contracts::OrchestrationThreadActivity activity;
      activity.kind = kind;
      Json payload = Json::object({{"requestId", "r"}});
      if (!detail.empty()) payload["detail"] = detail;
      activity.payload = contracts::make_json_value(std::move(payload));
      thread.activities.push_back(std::move(activity));
    }
    EXPECT_EQ(request_open_in_log(thread, "r"), c.open);
    EXPECT_FALSE(request_open_in_log(thread, "other"));
    EXPECT_EQ(close_open_requests(thread).size(), c.open ? 1u : 0u);
  }
}

}  // namespace
}  // namespace kavri::provider
