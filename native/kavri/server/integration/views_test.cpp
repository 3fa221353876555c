/*
 * Checks the JSON that the view builders make from orchestration threads and projects, and the
 * rules behind its derived values. Small helpers build a plain thread and add activities or a
 * session to it, and the tests change the members a case needs before calling a builder. Status,
 * effort and settled state depend on several members at once, so the cases set these against each
 * other to pin which one wins.
 */
#include "kavri/server/integration/views.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/integration/api_threads.hpp"

namespace kavri::server::integration {
// Named: the test files of this folder share unity batches.
namespace views_test {

using support::Json;
namespace c = contracts;
using Status = c::OrchestrationSessionStatus;

// The one listed model defaults to high effort, so a "high" in a view without a chosen effort must
// come from this list.
ModelList models() {
  IntegrationModel opus{"claude-opus-4-6", "Claude Opus 4.6", {"low", "high"}, {"effort"}, "high"};
  return {opus};
}

// A thread with no session, turn, messages or origin; tests add what they need. Its model is the
// listed one, so effort falls back to "high".
c::OrchestrationThread base_thread() {
  c::OrchestrationThread t;
  t.id = c::ThreadId::trusted("t1");
  t.project_id = c::ProjectId::trusted("p1");
  t.title = "T";
  t.model_selection = {c::ProviderInstanceId::trusted("claudeAgent"), "claude-opus-4-6", std::nullopt};
  t.created_at = "2026-02-01T10:00:00.000Z";
  t.updated_at = "2026-02-01T10:00:05.000Z";
  return t;
}

// Ids count up from the current size ("a0", "a1"), so they stay distinct within a thread. Passing
// `std::nullopt` as the turn leaves the activity without one.
void add_activity(c::OrchestrationThread& t, std::string kind, Json payload, std::optional<std::string> turn = "turn-1") {
  c::OrchestrationThreadActivity a;
  a.id = c::EventId::trusted("a" + std::to_string(t.activities.size()));
  a.kind = std::move(kind);
  a.payload = c::make_json_value(std::move(payload));
  if (turn) a.turn_id = c::TurnId::trusted(*turn);
  t.activities.push_back(std::move(a));
}

// The active turn is fixed to "turn-1", the default turn of `add_activity`, so requests added
// without a turn argument belong to it.
void set_session(c::OrchestrationThread& t, Status status) {
  c::OrchestrationSession session;
  session.thread_id = t.id;
  session.status = status;
  session.active_turn_id = c::TurnId::trusted("turn-1");
  t.session = session;
}

TEST(IntegrationViews, ThreadViewKeysInByteOrderWithNulls) {
  auto t = base_thread();
  // A model missing from the list has no default effort to fall back on, hence the expected null.
  t.model_selection.model = "claude-unlisted";
  EXPECT_EQ(build_thread_view(t, models()).dump(),
            R"({"createdAt":"2026-02-01T10:00:00.000Z","effort":null,"model":"claude-unlisted","origin":"desktop",)"
            R"("projectId":"p1","status":"idle","threadId":"t1","title":"T","updatedAt":"2026-02-01T10:00:05.000Z"})");
}

TEST(IntegrationViews, OriginAndEffort) {
  struct Case {
    std::optional<c::ThreadOrigin> origin;
    std::string model;
    std::optional<std::vector<c::ProviderOptionSelection>> options;
    Json origin_text;
    Json effort;
  };
  using Options = std::vector<c::ProviderOptionSelection>;
  // In these cases the origin is passed on for the exact text "tamberlyn"; a capital letter,
  // another name or no origin gives "desktop". An effort that is text is taken as it stands, so ""
  // does not turn into the default "high".
  const Case cases[] = {
      {c::ThreadOrigin{"tamberlyn", std::nullopt, "m1"}, "claude-opus-4-6", std::nullopt, "tamberlyn", "high"},
      {c::ThreadOrigin{"Tamberlyn"}, "claude-opus-4-6", Options{{"effort", "low"}}, "desktop", "low"},
      {c::ThreadOrigin{"automation"}, "claude-opus-4-6", Options{{"effort", ""}}, "desktop", ""},
      // A boolean effort falls back to the listed default, found through the base slug.
      {std::nullopt, "claude-opus-4-6[1m][1m]", Options{{"effort", true}}, "desktop", "high"},
      {std::nullopt, "claude-other", Options{{"thinking", true}}, "desktop", nullptr},
  };
  for (const auto& c : cases) {
    auto t = base_thread();
    t.origin = c.origin;
    t.model_selection.model = c.model;
    t.model_selection.options = c.options;
    const Json view = build_thread_view(t, models());
    EXPECT_EQ(view["origin"], c.origin_text) << c.model;
    EXPECT_EQ(view["effort"], c.effort) << c.model;
    EXPECT_EQ(view["model"], c.model);
  }
}

TEST(IntegrationViews, StatusFromOpenRequestsSessionAndTurn) {
  // Builds a thread with the given session status and log, all entries in one turn, and gives back
  // its status text. `running_turn` also records turn-1 as the latest turn.
  auto status = [](Status session, std::vector<std::pair<std::string, Json>> log, bool running_turn = false,
                   std::string turn = "turn-1") {
    auto t = base_thread();
    set_session(t, session);
    for (auto& [kind, payload] : log) add_activity(t, kind, payload, turn);
    if (running_turn) t.latest_turn = c::OrchestrationLatestTurn{c::TurnId::trusted("turn-1")};
    return build_thread_view(t, models())["status"].get<std::string>();
  };
  const Json ask = {{"requestId", "r1"}};
  const Json question = {{"requestId", "q1"}, {"questions", Json::array()}};
  // With a session that is merely ready, the open approval does not count: the status is idle, or
  // working through the latest turn, but not waiting-approval.
  EXPECT_EQ(status(Status::Ready, {{"approval.requested", ask}}), "idle");
  EXPECT_EQ(status(Status::Ready, {{"approval.requested", ask}}, true), "working");
  // Both kinds are open here, and the approval wins over the question.
  EXPECT_EQ(status(Status::Running, {{"approval.requested", ask}, {"user-input.requested", question}}),
            "waiting-approval");
  // The blanks around " r1 " do not stop it from closing r1. With the approval gone, the question
  // left open decides.
  EXPECT_EQ(status(Status::Running, {{"approval.requested", ask},
                                     {"user-input.requested", question},
                                     {"approval.resolved", Json{{"requestId", " r1 "}}}}),
            "waiting-input");
  EXPECT_EQ(status(Status::Running, {{"approval.requested", ask}}, false, "turn-0"), "working")
      << "a request of an earlier turn is not open";
  EXPECT_EQ(status(Status::Starting, {}), "working");
  EXPECT_EQ(status(Status::Error, {}), "idle");
}

TEST(IntegrationViews, ContextWindowFromTheNewestReport) {
  struct Case {
    std::vector<Json> reports;
    Json context;
  };
  // Percent is used over maximum, rounded to one decimal: 2 of 3 gives 66.7. It is not capped, so
  // 300 of 200 gives 150.0. A maximum of zero or below becomes null and takes the percent with it,
  // while the used tokens stay; a negative, fractional or text count of used tokens makes the
  // whole context null.
  const Case cases[] = {
      {{}, nullptr},
      {{Json{{"usedTokens", 50000}, {"maxTokens", 200000}}}, Json{{"maxTokens", 200000}, {"percent", 25.0}, {"usedTokens", 50000}}},
      {{Json{{"usedTokens", 1}, {"maxTokens", 3}}}, Json{{"maxTokens", 3}, {"percent", 33.3}, {"usedTokens", 1}}},
      {{Json{{"usedTokens", 2}, {"maxTokens", 3}}}, Json{{"maxTokens", 3}, {"percent", 66.7}, {"usedTokens", 2}}},
      // As read from text (unsigned numbers) and as built in the server (signed ones) alike.
      {{*support::parse_json(R"({"usedTokens":2,"maxTokens":3})")},
       Json{{"maxTokens", 3}, {"percent", 66.7}, {"usedTokens", 2}}},
      {{Json{{"usedTokens", 5}, {"maxTokens", 0}}}, Json{{"maxTokens", nullptr}, {"percent", nullptr}, {"usedTokens", 5}}},
      {{Json{{"usedTokens", 300}, {"maxTokens", 200}}}, Json{{"maxTokens", 200}, {"percent", 150.0}, {"usedTokens", 300}}},
      // Only the newest report counts, even when it is malformed.
      {{Json{{"usedTokens", 1000}}, Json{{"usedTokens", 1234.5}}}, nullptr},
      {{Json{{"usedTokens", -1}}}, nullptr},
      {{Json{{"usedTokens", "10"}}}, nullptr},
      {{Json{{"usedTokens", 7}, {"maxTokens", -5}}}, Json{{"maxTokens", nullptr}, {"percent", nullptr}, {"usedTokens", 7}}},
  };
  for (const auto& c : cases) {
    auto t = base_thread();
    for (const auto& report : c.reports) add_activity(t, "context-window.updated", report);
    EXPECT_EQ(build_thread_detail_view(t, models())["context"], c.context) << Json(c.reports).dump();
  }
}

TEST(IntegrationViews, StoredAndEffectiveSettledState) {
  // A fixed time, one minute after the base thread was created, so that these results do not
  // depend on the clock.
  const std::int64_t now = *core::parse_timestamp_ms("2026-02-01T10:01:00.000Z");
  auto with_message = [](std::string at) {
    auto t = base_thread();
    c::OrchestrationMessage m;
    m.id = c::MessageId::trusted("m1");
    m.text = "hi";
    m.created_at = at;
    m.updated_at = at;
    t.messages.push_back(m);
    return t;
  };
  // A settle accepted before the queued message does not hold; one after it does.
  auto early = with_message("2026-02-01T10:00:30.000Z");
  // Settled at 10:00:00, but the message came at 10:00:30: the newer message undoes the settle in
  // effect, although the stored flag stays true in the detail view.
  early.settled_override = c::SettledOverride::Settled;
  early.settled_at = "2026-02-01T10:00:00.000Z";
  EXPECT_FALSE(thread_effectively_settled(early, std::nullopt, now));
  EXPECT_TRUE(build_thread_detail_view(early, models())["settled"].get<bool>()) << "the stored flag";
  auto late = early;
  late.settled_at = "2026-02-01T10:00:45.000Z";
  EXPECT_TRUE(thread_effectively_settled(late, std::nullopt, now));

  // Inactivity: the last activity eight days back against a seven-day limit.
  auto old = with_message("2026-01-24T10:00:00.000Z");
  // From 24 January 10:00 to `now` is eight days and a minute: past a limit of 7, within one of 9.
  // Without a limit, inactivity settles nothing. The base thread's `updated_at` is under a minute
  // old, so the age must come from the message.
  EXPECT_TRUE(thread_effectively_settled(old, 7.0, now));
  EXPECT_FALSE(thread_effectively_settled(old, 9.0, now));
  EXPECT_FALSE(thread_effectively_settled(old, std::nullopt, now));
  old.settled_override = c::SettledOverride::Active;
  EXPECT_FALSE(thread_effectively_settled(old, 7.0, now));

  // Archived wins over an "active" override, and a live session over everything.
  auto archived = base_thread();
  archived.settled_override = c::SettledOverride::Active;
  archived.archived_at = "2026-02-01T10:00:10.000Z";
  EXPECT_TRUE(thread_effectively_settled(archived, std::nullopt, now));
  EXPECT_TRUE(build_thread_detail_view(archived, models())["settled"].get<bool>());
  set_session(archived, Status::Running);
  EXPECT_FALSE(thread_effectively_settled(archived, std::nullopt, now));

  Json by_user = Json::object();
  // The running session must go first, since it would keep the thread from counting as settled.
  archived.session.reset();
  add_settled_fields(by_user, archived, std::nullopt);
  EXPECT_EQ(by_user, (Json{{"settled", true}, {"settledBy", "user"}}));
  Json by_time = Json::object();
  // No time is passed in, so the message lies years back, far beyond the one-day limit whenever
  // the test runs.
  add_settled_fields(by_time, with_message("2020-01-01T00:00:00.000Z"), 1.0);
  EXPECT_EQ(by_time, (Json{{"settled", true}, {"settledBy", "inactivity"}}));
  Json not_settled = Json::object();
  add_settled_fields(not_settled, base_thread(), 1.0);
  EXPECT_EQ(not_settled, (Json{{"settled", false}, {"settledBy", nullptr}}));
  EXPECT_EQ(build_thread_list_entry(archived, models(), std::nullopt)["archived"], true);
}

TEST(IntegrationViews, PendingRequestViewsCarryTypeAndTurn) {
  auto t = base_thread();
  set_session(t, Status::Running);
  // The payload brings a `type` of its own, which the view must replace with "approval".
  add_activity(t, "approval.requested", Json{{"requestId", "r1"}, {"requestKind", "command"}, {"type", "x"}});
  // Without a turn the question still counts as open, and its view carries a null `turnId`.
  add_activity(t, "user-input.requested",
               Json{{"requestId", "q1"}, {"questions", Json::array({Json{{"id", "a"}, {"question", "Which?"}}})}},
               std::nullopt);
  const auto open = open_pending_requests(t);
  ASSERT_EQ(open.size(), 2u);
  auto approval = build_pending_request_view(open[0], {});
  ASSERT_TRUE(approval);
  EXPECT_EQ((*approval)["type"], "approval");
  EXPECT_EQ((*approval)["turnId"], "turn-1");
  EXPECT_EQ((*approval)["requestId"], "r1");
  auto input = build_pending_request_view(open[1], {});
  ASSERT_TRUE(input);
  EXPECT_EQ((*input)["type"], "input");
  EXPECT_EQ((*input)["turnId"], nullptr);
}

TEST(IntegrationViews, ProjectViewDefaults) {
  c::OrchestrationProject project;
  project.id = c::ProjectId::trusted("p1");
  project.title = "App";
  project.workspace_root = "~/app";
  EXPECT_EQ(build_project_view(project).dump(),
            R"({"defaultEffort":null,"defaultModel":null,"path":"~/app","projectId":"p1","title":"App"})");
  // The first effort option is a boolean and so gives no effort; the "low" behind it must not be
  // used instead.
  project.default_model_selection = c::ModelSelection{c::ProviderInstanceId::trusted("claudeAgent"), "claude-opus-4-6",
                                                      std::vector<c::ProviderOptionSelection>{{"effort", true}, {"effort", "low"}}};
  EXPECT_EQ(build_project_view(project)["defaultEffort"], nullptr) << "only the first effort option counts";
  // Options of other names are passed over, so "max" is the first effort option although it stands
  // second.
  project.default_model_selection->options = std::vector<c::ProviderOptionSelection>{{"thinking", true}, {"effort", "max"}};
  EXPECT_EQ(build_project_view(project)["defaultEffort"], "max");
  EXPECT_EQ(build_project_view(project)["defaultModel"], "claude-opus-4-6");
}

}  // namespace views_test
}  // namespace kavri::server::integration
