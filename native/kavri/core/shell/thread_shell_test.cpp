// Records are built with designated initializers that name only the members a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "kavri/core/shell/thread_shell.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/encode/values.hpp"
#include "kavri/core/decide/decide.hpp"
#include "kavri/core/shell/shell_lists.hpp"
#include "kavri/core/testing/orchestration_builders.hpp"

namespace kavri::core {
namespace {

using namespace testing;
using Role = OrchestrationMessageRole;

// Seconds past midnight are split into minute and second, so 65 becomes
// "2026-01-01T00:01:05.000Z". The fixed width makes text order equal time order for the small
// values used here; a count of 3600 or more would yield a minute field above 59.
std::string shell_at(int second) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "2026-01-01T00:%02d:%02d.000Z", second / 60, second % 60);
  return buf;
}

// The thread carries just an id and the given activities. Session, plans and latest turn stay at
// their defaults, so a test that depends on one of them sets it on the returned copy.
OrchestrationThread thread_with(std::vector<OrchestrationThreadActivity> activities) {
  OrchestrationThread t;
  t.id = id<ThreadId>("t1");
  t.activities = std::move(activities);
  return t;
}

// The static counter keeps activity ids distinct within a list, and it runs on across tests, so
// the id a row receives depends on which tests ran earlier. Rows built without `second` share one
// creation time.
OrchestrationThreadActivity act(std::string_view kind, std::string_view payload, int second = 1) {
  static int n = 0;
  return activity("act" + std::to_string(++n), kind, payload, shell_at(second));
}

TEST(ThreadShell, AThreadThatNeverRanHasNothingDerived) {
  Folder f;
  f.fold(thread_created("t1"));
  // An assistant message gives the thread some content, yet must leave the last user message time
  // absent.
  f.fold(message_sent("t1", "a", Role::Assistant, "hello", false, shell_at(3)));
  auto shell = build_thread_shell(f.thread("t1"));
  EXPECT_FALSE(shell.latest_turn);
  EXPECT_FALSE(shell.latest_user_message_at);
  EXPECT_FALSE(shell.has_pending_approvals);
  EXPECT_FALSE(shell.has_pending_user_input);
  EXPECT_FALSE(shell.has_actionable_proposed_plan);
  EXPECT_FALSE(shell.working_phase);
  EXPECT_FALSE(shell.agents);
  EXPECT_TRUE(shell.background_liveness.is_absent());
  EXPECT_TRUE(shell.plan_progress.is_absent());
  // Comparing through the shared base leaves the derived members out, so this checks that what the
  // row takes over from the thread arrives unchanged.
  EXPECT_EQ(static_cast<const OrchestrationThreadBase&>(shell),
            static_cast<const OrchestrationThreadBase&>(f.thread("t1")));

  // The user messages are folded in the order second 5, then second 2, and a system message
  // follows at second 9. The answer of 5 shows that the latest time wins rather than the last
  // added row, and that other roles do not count.
  f.fold(message_sent("t1", "u1", Role::User, "q", false, shell_at(5)));
  f.fold(message_sent("t1", "u2", Role::User, "q", false, shell_at(2)));
  f.fold(message_sent("t1", "s1", Role::System, "q", false, shell_at(9)));
  EXPECT_EQ(build_thread_shell(f.thread("t1")).latest_user_message_at, shell_at(5));
}

// Each case holds one work log and the count expected for each of the two prefixes, so a row of
// one kind that leaks into the other kind's count shows up.
struct PendingCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> activities;  // kind, payload
  std::size_t approvals;
  std::size_t questions;
};

// The cases pin how a request closes: by a resolved row with exactly the same id, or by a failed
// response whose detail contains a stale-request phrase of the same kind. In the id case, "A" and
// " A" are different ids, so the request stays open and the count is 1.
TEST(ThreadShell, PendingRequestCounts) {
  std::vector<PendingCase> cases = {
      {"requested", {{"approval.requested", R"({"requestId":"A"})"}}, 1, 0},
      {"resolved", {{"approval.requested", R"({"requestId":"A"})"}, {"approval.resolved", R"({"requestId":"A"})"}}, 0, 0},
      {"a resolution wins over a later request",
       {{"approval.requested", R"({"requestId":"A"})"},
        {"approval.resolved", R"({"requestId":"A"})"},
        {"approval.requested", R"({"requestId":"A"})"}},
       0, 0},
      {"ids are taken as stored",
       {{"approval.requested", R"({"requestId":"A"})"}, {"approval.resolved", R"({"requestId":" A"})"}}, 1, 0},
      {"a request without a string id is ignored", {{"approval.requested", R"({"requestId":7})"}}, 0, 0},
      {"a stale failure in capitals with text around it resolves",
       {{"approval.requested", R"({"requestId":"A"})"},
        {"provider.approval.respond.failed", R"({"requestId":"A","detail":"Error: STALE Pending Approval Request [x]"})"}},
       0, 0},
      {"a failure for another reason leaves it open",
       {{"approval.requested", R"({"requestId":"A"})"},
        {"provider.approval.respond.failed", R"({"requestId":"A","detail":"timeout"})"}},
       1, 0},
      {"a user-input phrase does not resolve an approval",
       {{"approval.requested", R"({"requestId":"A"})"},
        {"provider.approval.respond.failed", R"({"requestId":"A","detail":"unknown pending user-input request"})"}},
       1, 0},
      {"the same phrase resolves a question",
       {{"user-input.requested", R"({"requestId":"A"})"},
        {"provider.user-input.respond.failed", R"({"requestId":"A","detail":"Unknown pending user-input request"})"}},
       0, 0},
      {"questions and approvals are counted apart",
       {{"user-input.requested", R"({"requestId":"A"})"}, {"approval.resolved", R"({"requestId":"A"})"}}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OrchestrationThreadActivity> activities;
    for (const auto& [kind, payload] : c.activities) activities.push_back(act(kind, payload));
    // The same list is counted under both prefixes. For a question "A" beside an approval
    // resolution "A", this gives 0 approvals and 1 question.
    EXPECT_EQ(count_pending_requests(activities, "approval"), c.approvals);
    EXPECT_EQ(count_pending_requests(activities, "user-input"), c.questions);
    // The shell flags must agree with the counts: a flag is set exactly when its count is above
    // zero.
    auto shell = build_thread_shell(thread_with(activities));
    EXPECT_EQ(shell.has_pending_approvals, c.approvals > 0);
    EXPECT_EQ(shell.has_pending_user_input, c.questions > 0);
  }
}

// The settle and snooze checks keep one set of open requests for both kinds, in list order; the shell
// keeps requested and resolved sets per kind. These cases are where the two answers part.
TEST(ThreadShell, PendingRequestsDifferFromTheSettleCheck) {
  // `settle_check_open` is the expected answer of has_pending_requests, and `shell_open` is true
  // when either shell flag should be set.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> activities;
    bool settle_check_open;
    bool shell_open;
  };
  // In the first case the settle check walks request, resolution, request and ends with "A" open
  // again, while the shell finds "A" among the resolved ids and reports nothing open. In the next
  // two, a row of the question kind closes the approval for the settle check but not for the
  // shell. The last case is a control on which both agree.
  std::vector<Case> cases = {
      {"a request after its resolution",
       {{"approval.requested", R"({"requestId":"A"})"},
        {"approval.resolved", R"({"requestId":"A"})"},
        {"approval.requested", R"({"requestId":"A"})"}},
       true, false},
      {"a question's resolution closing an approval of the same id",
       {{"approval.requested", R"({"requestId":"A"})"}, {"user-input.resolved", R"({"requestId":"A"})"}}, false, true},
      {"a question's stale phrase on an approval failure",
       {{"approval.requested", R"({"requestId":"A"})"},
        {"provider.approval.respond.failed", R"({"requestId":"A","detail":"unknown pending user input request"})"}},
       false, true},
      {"plain request and resolution agree",
       {{"approval.requested", R"({"requestId":"A"})"}, {"approval.resolved", R"({"requestId":"A"})"}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OrchestrationThreadActivity> activities;
    for (const auto& [kind, payload] : c.activities) activities.push_back(act(kind, payload));
    // Both answers come from the same thread object, so a difference can only stem from their
    // rules and not from their input.
    auto thread = thread_with(activities);
    auto shell = build_thread_shell(thread);
    EXPECT_EQ(has_pending_requests(thread), c.settle_check_open);
    EXPECT_EQ(shell.has_pending_approvals || shell.has_pending_user_input, c.shell_open);
  }
}

// One plan is chosen first, and only then is it asked whether that plan is still open. An open
// plan that was not chosen therefore never makes the flag true.
TEST(ThreadShell, ActionableProposedPlan) {
  struct Case {
    const char* name;
    std::vector<OrchestrationProposedPlan> plans;
    std::optional<std::string> latest_turn;
    bool expected;
  };
  // The plan is taken by value, so the stamp lands on a copy that can go straight into a case
  // list.
  auto implemented = [](OrchestrationProposedPlan p) {
    p.implemented_at = "2026-01-01T01:00:00.000Z";
    return p;
  };
  // In the first case with plans, x (second 5) beats y (second 3) within turn1, and z at second 9
  // is passed over because it belongs to turn0; x is implemented, so the result is false. With
  // latest turn "turn7" no plan matches, the choice widens to all plans, and the open y at second
  // 3 wins. In the tie at second 4 the greater id "b" wins although "a" comes later in the list.
  std::vector<Case> cases = {
      {"no plans", {}, std::nullopt, false},
      {"the latest turn's most recently updated plan decides",
       {implemented(plan("x", "turn1", shell_at(1), shell_at(5))), plan("y", "turn1", shell_at(2), shell_at(3)), plan("z", "turn0", shell_at(1), shell_at(9))},
       "turn1", false},
      {"without a plan of the latest turn the last updated plan decides",
       {implemented(plan("x", "turn0", shell_at(1), shell_at(2))), plan("y", "turn0", shell_at(1), shell_at(3))}, "turn7", true},
      {"an implemented chosen plan gives false even beside an open older one",
       {plan("x", std::nullopt, shell_at(1), shell_at(1)), implemented(plan("y", std::nullopt, shell_at(1), shell_at(2)))}, std::nullopt, false},
      {"equal update times are ordered by id",
       {plan("b", std::nullopt, shell_at(1), shell_at(4)), implemented(plan("a", std::nullopt, shell_at(1), shell_at(4)))}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrchestrationThread t = thread_with({});
    t.proposed_plans = c.plans;
    // Without a turn in the case the thread's latest turn stays absent, which is a different input
    // from a turn that has no plan.
    if (c.latest_turn) t.latest_turn = OrchestrationLatestTurn{.turn_id = id<TurnId>(*c.latest_turn)};
    EXPECT_EQ(build_thread_shell(t).has_actionable_proposed_plan, c.expected);
  }
}

TEST(ThreadShell, WorkingPhase) {
  // The id comes from the second, so the seconds within one case must differ. The summary is
  // replaced by a known text because it is the label expected when the payload has none.
  auto phase = [](std::string_view payload, std::string_view turn, int second) {
    auto a = activity("ph" + std::to_string(second), "turn.phase", payload, shell_at(second), std::nullopt, turn);
    a.summary = "Summary";
    return a;
  };
  struct Case {
    const char* name;
    OrchestrationSessionStatus status;
    std::vector<OrchestrationThreadActivity> activities;
    std::optional<OrchestrationWorkingPhase> expected;
  };
  // In the first case the row at second 3 is newest but belongs to turn0, so the row at second 2
  // supplies the phase, and its creation time becomes `since`. In the second, `since` is the
  // payload's "S" unparsed, and " thinking " keeps its blanks. In the last, the newest row has the
  // number 3 as its phase; the result is empty and does not fall back to the older "x".
  std::vector<Case> cases = {
      {"the newest phase of the active turn",
       OrchestrationSessionStatus::Running,
       {phase(R"({"phase":"old"})", "turn1", 1), phase(R"({"phase":"tool","label":"Running ls","detail":"-la"})", "turn1", 2),
        phase(R"({"phase":"other turn"})", "turn0", 3)},
       OrchestrationWorkingPhase{.phase = "tool", .label = "Running ls", .detail = "-la", .since = shell_at(2)}},
      {"summary, null detail and createdAt stand in",
       OrchestrationSessionStatus::Starting,
       {phase(R"({"phase":" thinking ","since":"S"})", "turn1", 1)},
       OrchestrationWorkingPhase{.phase = " thinking ", .label = "Summary", .detail = std::nullopt, .since = "S"}},
      {"a ready session has none", OrchestrationSessionStatus::Ready, {phase(R"({"phase":"x"})", "turn1", 1)}, std::nullopt},
      {"the newest phase without a string phase gives none",
       OrchestrationSessionStatus::Running,
       {phase(R"({"phase":"x"})", "turn1", 1), phase(R"({"phase":3})", "turn1", 2)},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrchestrationThread t = thread_with(c.activities);
    // The session is optional and must exist before its members are set. Its active turn is
    // "turn1" in every case, so the status and the rows alone make the cases differ.
    t.session.emplace();
    t.session->status = c.status;
    t.session->active_turn_id = id<TurnId>("turn1");
    EXPECT_EQ(build_thread_shell(t).working_phase, c.expected);
  }
}

TEST(ThreadShell, AgentRosterEntries) {
  // Five tasks are started here and three become agents: "bg" is of another kind and "nostamp" has
  // no agentKind. The id " early " is trimmed, since the later rows for "early" reach the same
  // entry.
  std::vector<OrchestrationThreadActivity> activities = {
      // a progress row alone never creates an agent
      act("task.progress", R"({"agentKind":"agent","taskId":"early","status":"running"})", 1),
      act("task.started", R"({"agentKind":"agent","taskId":" early ","taskType":"local_agent"})", 2),
      act("task.progress", R"({"agentKind":"agent","taskId":"early","title":"Explorer","model":"m1"})", 3),
      act("task.started", R"({"agentKind":"agent","taskId":"roled","title":"  ","role":"reviewer","agentIndex":0,
                              "parentAgentId":"wf","usage":{"tool_uses":4,"total_tokens":-1,"duration_ms":1.5}})", 4),
      act("task.started", R"({"agentKind":"background","taskId":"bg","title":"Watcher"})", 5),
      act("task.started", R"({"taskId":"nostamp","title":"No stamp"})", 5),
      act("task.started", R"({"agentKind":"agent","taskId":"wf","taskType":"workflow","effort":"high"})", 6),
      // the kind follows the latest row, so these status rows restate what makes the kind
      act("task.updated", R"({"agentKind":"agent","taskId":"wf","taskType":"workflow","status":"Completed"})", 7),
      act("task.updated", R"({"agentKind":"agent","taskId":"roled","agentIndex":0,"status":"killed"})", 8),
      act("task.updated", R"({"agentKind":"agent","taskId":"early","status":"done","endedAt":"E"})", 9),
      act("task.updated", R"({"agentKind":"agent","taskId":"early","status":"active"})", 10),
  };
  auto shell = build_thread_shell(thread_with(activities));
  ASSERT_TRUE(shell.agents);
  const auto& agents = *shell.agents;
  ASSERT_EQ(agents.size(), 3u);
  // newest start first
  EXPECT_EQ(agents[0].task_id.str(), "wf");
  // The taskType "workflow" decides this kind, and the update at second 7 repeats it.
  EXPECT_EQ(agents[0].kind, OrchestrationThreadShellAgentKind::Workflow);
  // Neither a title nor a role was ever given for this task, so the fixed fallback is used.
  EXPECT_EQ(agents[0].title, "Agent");
  EXPECT_EQ(agents[0].status, "running");  // "Completed" is not a known status
  EXPECT_EQ(agents[0].effort, "high");

  EXPECT_EQ(agents[1].task_id.str(), "roled");
  // The last row for this task carries agentIndex 0 and no parent, so an index of zero has to
  // count as present.
  EXPECT_EQ(agents[1].kind, OrchestrationThreadShellAgentKind::WorkflowAgent);
  // A title of blanks counts as empty, which lets the role stand in for it.
  EXPECT_EQ(agents[1].title, "reviewer");
  EXPECT_EQ(agents[1].parent_agent_id, "wf");
  // The reported status "killed" is stored under the name "cancelled".
  EXPECT_EQ(agents[1].status, "cancelled");
  // The ending row has no endedAt, so its own creation time, second 8, is taken.
  EXPECT_EQ(agents[1].ended_at, shell_at(8));
  // The usage members are judged one by one: -1 and 1.5 are dropped as counts, and the valid 4
  // survives without them.
  EXPECT_EQ(agents[1].usage, (OrchestrationThreadShellAgentUsage{.tool_uses = 4}));

  EXPECT_EQ(agents[2].task_id.str(), "early");
  // The start is the time of the started row at second 2, not of the progress row at second 1 that
  // came before it.
  EXPECT_EQ(agents[2].started_at, shell_at(2));
  EXPECT_EQ(agents[2].title, "Explorer");  // a progress row may set a title that is still empty
  EXPECT_EQ(agents[2].model, "m1");
  EXPECT_EQ(agents[2].kind, OrchestrationThreadShellAgentKind::Subagent);

  // A later row without the workflow marks makes the entry a plain sub-agent again.
  activities.push_back(act("task.updated", R"({"agentKind":"agent","taskId":"wf","status":"running"})", 11));
  // The appended row goes into a new shell, whose first entry is still "wf" because an update does
  // not move the start time.
  EXPECT_EQ(build_thread_shell(thread_with(activities)).agents->at(0).kind, OrchestrationThreadShellAgentKind::Subagent);
  // `agents` still refers to the shell built before the extra row was appended, so these checks
  // are about the original list.
  EXPECT_EQ(agents[2].status, "running");
  EXPECT_FALSE(agents[2].ended_at);  // cleared again by the later running status
  EXPECT_FALSE(agents[2].usage);
}

TEST(ThreadShell, RosterKeepsTheThirtyTwoMostRecentlyStarted) {
  std::vector<OrchestrationThreadActivity> activities;
  // The first task starts at second 1 and the other 32 at second 10, which makes "task100" the one
  // entry beyond the limit. Counting from 100 keeps the ids at three digits, so their text order
  // matches their numeric order.
  for (int i = 0; i < 33; ++i)
    activities.push_back(act("task.started",
                             R"({"agentKind":"agent","taskType":"x","taskId":"task)" + std::to_string(100 + i) + R"("})",
                             i == 0 ? 1 : 10));
  auto shell = build_thread_shell(thread_with(activities));
  ASSERT_EQ(shell.agents->size(), kMaxShellAgents);
  EXPECT_EQ(shell.agents->front().task_id.str(), "task101");  // equal starts in task id order
  EXPECT_EQ(shell.agents->back().task_id.str(), "task132");
  for (const auto& agent : *shell.agents) EXPECT_NE(agent.task_id.str(), "task100");
  // The encoded row must carry the same shortened list, with nothing dropped or added on the way.
  EXPECT_EQ(encode_thread_shell_value(shell).at("agents").size(), kMaxShellAgents);

  // Without agent activity the row has no roster at all, not an empty one.
  auto quiet = encode_thread_shell_value(build_thread_shell(thread_with({act("tool.started", "{}")})));
  EXPECT_FALSE(quiet.contains("agents"));
  // This pins the key that iteration over the encoded row meets first.
  EXPECT_EQ(quiet.begin().key(), "archivedAt");
}

TEST(ShellLists, LiveRecordsInListOrder) {
  Folder f;
  f.fold(project_created("p1"));
  f.fold(project_created("p2"));
  f.fold(ProjectDeleted{.project_id = id<ProjectId>("p1"), .deleted_at = shell_at(1)});
  // The project named here is never created, and the default "p1" of the other threads is deleted
  // above. Threads are expected in the list all the same, so their listing does not hang on a live
  // project.
  f.fold(thread_created("live", "absent-project"));
  f.fold(thread_created("archived"));
  f.fold(thread_created("deleted"));
  f.fold(thread_created("unarchived"));
  f.fold(ThreadArchived{.thread_id = id<ThreadId>("archived"), .archived_at = shell_at(2), .updated_at = shell_at(2)});
  // This thread is archived and then deleted, to show that deletion keeps it out of the archived
  // list as well.
  f.fold(ThreadArchived{.thread_id = id<ThreadId>("deleted"), .archived_at = shell_at(2), .updated_at = shell_at(2)});
  f.fold(ThreadDeleted{.thread_id = id<ThreadId>("deleted"), .deleted_at = shell_at(3)});
  f.fold(ThreadArchived{.thread_id = id<ThreadId>("unarchived"), .archived_at = shell_at(2), .updated_at = shell_at(2)});
  // The explicit time differs from the default that the other events use, so the check on
  // `updated_at` below can tell that the last event set it.
  f.fold(ThreadUnarchivedPayload{{id<ThreadId>("unarchived"), shell_at(4)}}, "2026-05-05T00:00:00.000Z");

  // Project ids, a "|" and thread ids go into one flat list, so one comparison covers membership,
  // order and the split between the two.
  auto names = [](const OrchestrationShellSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& p : s.projects) out.push_back(p.id.str());
    out.push_back("|");
    for (const auto& t : s.threads) out.push_back(t.id.str());
    return out;
  };
  auto all = build_shell_lists(f.model, false);
  // With false, archived threads are listed beside the active ones; with true, below, they are the
  // sole threads left. The projects are the same in both.
  EXPECT_EQ(names(all), (std::vector<std::string>{"p2", "|", "live", "archived", "unarchived"}));
  EXPECT_EQ(all.snapshot_sequence, f.sequence);
  EXPECT_EQ(all.updated_at, "2026-05-05T00:00:00.000Z");
  EXPECT_EQ(names(build_shell_lists(f.model, true)), (std::vector<std::string>{"p2", "|", "archived"}));

  // With no records at all, the sequence and the update time must still come through, so they are
  // taken from the model and not worked out from its lists.
  OrchestrationReadModel empty;
  empty.snapshot_sequence = 7;
  empty.updated_at = "U";
  auto none = build_shell_lists(empty, false);
  EXPECT_TRUE(none.projects.empty());
  EXPECT_TRUE(none.threads.empty());
  EXPECT_EQ(none.snapshot_sequence, 7u);
  EXPECT_EQ(none.updated_at, "U");
}

}  // namespace
}  // namespace kavri::core
