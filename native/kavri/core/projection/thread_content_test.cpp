// Records are built with designated initializers that name only the members a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <gtest/gtest.h>

#include "kavri/core/projection/apply.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/testing/orchestration_builders.hpp"

namespace kavri::core {
namespace {

using namespace testing;
using Role = OrchestrationMessageRole;
using Status = OrchestrationSessionStatus;
using Checkpoint = OrchestrationCheckpointStatus;
using TurnState = OrchestrationLatestTurnState;

// Fixed-width fields make text order the same as time order while `second` stays below 3600;
// at(65) gives "2026-01-01T00:01:05.000Z".
std::string at(int second) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "2026-01-01T00:%02d:%02d.000Z", second / 60, second % 60);
  return buf;
}

TEST(ThreadMessages, StreamedPiecesFoldIntoOneMessageAndAnEmptyFinalKeepsTheText) {
  Folder f;
  f.fold(thread_created("t1"));
  f.fold(message_sent("t1", "m1", Role::Assistant, "A", true, at(1), "turn1"));
  f.fold(message_sent("t1", "m1", Role::Assistant, "B", true, at(2), "turn1"));
  // Three times keep the sources apart: the payload's createdAt at(9) must be ignored, its
  // updatedAt at(3) goes to the message, and the event's own at(4) goes to the thread.
  auto last = message_sent("t1", "m1", Role::User, "", false, at(9));  // role and createdAt are not taken
  last.updated_at = at(3);
  f.fold(last, at(4));
  const auto& t = f.thread("t1");
  ASSERT_EQ(t.messages.size(), 1u);
  const auto& m = t.messages[0];
  EXPECT_EQ(m.text, "AB");
  EXPECT_FALSE(m.streaming);
  EXPECT_EQ(m.role, Role::Assistant);
  EXPECT_EQ(m.created_at, at(1));
  EXPECT_EQ(m.updated_at, at(3));
  EXPECT_FALSE(m.turn_id);  // null in the payload makes it null
  EXPECT_EQ(t.updated_at, at(4));

  // A non-empty text with streaming off replaces what was gathered instead of being added to it,
  // so "AB" becomes "Whole" and not "ABWhole".
  f.fold(message_sent("t1", "m1", Role::Assistant, "Whole", false, at(5)));
  EXPECT_EQ(f.thread("t1").messages[0].text, "Whole");
}

TEST(ThreadMessages, AttachmentsAreKeptUnlessAnEventCarriesAList) {
  Folder f;
  f.fold(thread_created("t1"));
  auto first = message_sent("t1", "m1", Role::User, "look", false, at(1));
  first.attachments = std::vector<ChatAttachment>{{.id = "img", .name = "a.png", .mime_type = "image/png", .size_bytes = 3}};
  f.fold(first);
  f.fold(message_sent("t1", "m1", Role::User, "", false, at(2)));
  EXPECT_EQ(f.thread("t1").messages[0].attachments->size(), 1u);
  auto cleared = message_sent("t1", "m1", Role::User, "", false, at(3));
  // An optional holding an empty list still counts as set, so it overwrites the stored
  // attachments; only an absent list leaves them alone.
  cleared.attachments = std::vector<ChatAttachment>{};
  f.fold(cleared);
  ASSERT_TRUE(f.thread("t1").messages[0].attachments);
  EXPECT_TRUE(f.thread("t1").messages[0].attachments->empty());
}

TEST(ThreadMessages, TheMessageOverTheLimitDropsTheFirst) {
  Folder f;
  f.fold(thread_created("t1"));
  // The loop runs one past the limit on purpose: with a limit of 2000 it sends m0 to m2000, and
  // the last append drops m0.
  for (std::size_t i = 0; i <= kMaxThreadMessages; ++i)
    f.fold(message_sent("t1", "m" + std::to_string(i), Role::User, "x", false, at(1)));
  const auto& messages = f.thread("t1").messages;
  ASSERT_EQ(messages.size(), kMaxThreadMessages);
  EXPECT_EQ(messages.front().id.str(), "m1");
  EXPECT_EQ(messages.back().id.str(), "m2000");
}

TEST(ThreadActivities, OrderBySequenceThenTimeThenIdAndReplaceById) {
  Folder f;
  f.fold(thread_created("t1"));
  f.fold(activity_appended("t1", activity("c", "k", "{}", at(1), 2)));
  f.fold(activity_appended("t1", activity("b", "k", "{}", at(1), 2)));
  f.fold(activity_appended("t1", activity("a", "k", "{}", at(5), std::nullopt)));
  f.fold(activity_appended("t1", activity("d", "k", "{}", at(0), 10)));
  f.fold(activity_appended("t1", activity("e", "k", "{}", at(0), 3)));
  f.fold(activity_appended("t1", activity("c", "k2", "{}", at(0), 1)));  // replaces c, placed by its own keys
  std::vector<std::string> ids;
  for (const auto& a : f.thread("t1").activities) ids.push_back(a.id.str());
  // The entry without a sequence sorts before the numbered ones although its time is the latest.
  // The second "c" brings sequence 1 in place of 2, so it moves ahead of "b"; "d" with 10 follows
  // "e" with 3 although it arrived first.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "b", "e", "d"}));
  EXPECT_EQ(f.thread("t1").activities[1].kind, "k2");
}

// 900 activities with sequences 1..900, then one more; `sub_agent` marks which entries carry "agentId".
struct TrimCase {
  const char* name;
  std::string sub_agent_payload;   // payload of the oldest ten entries
  // With no value the appended entry sorts ahead of the numbered ones, which makes it the oldest
  // of the list.
  std::optional<std::uint64_t> appended_sequence;
  std::string expected_removed;    // id of the entry that is gone
};

TEST(ThreadActivities, TrimmingOverTheLimit) {
  // An entry counts as a sub-agent's only when "agentId" is a string with something other than
  // blanks in it, and the ideographic space U+3000 is a blank too. Where no entry qualifies, the
  // first in order goes, which in the last case is the entry just appended.
  std::vector<TrimCase> cases = {
      {"the oldest sub-agent entry goes first", R"({"agentId":"agent-1"})", 1000, "a0003"},
      {"a number is no agent id", R"({"agentId":7})", 1000, "a0000"},
      {"an empty agent id is no agent id", R"({"agentId":""})", 1000, "a0000"},
      {"a blank agent id is no agent id", "{\"agentId\":\" \\u3000 \"}", 1000, "a0000"},
      {"the appended entry sorts first and is itself removed", "{}", std::nullopt, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    f.fold(thread_created("t1"));
    for (int i = 0; i < 900; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "a%04d", i);
      // Entries a0003 to a0012 carry the case's payload, and the three before them are always
      // plain. If a0003 goes while a0000 is still there, the sub-agent rule chose it and not mere
      // age.
      bool sub_agent = i >= 3 && i < 13;
      f.fold(activity_appended("t1", activity(name, "tool", sub_agent ? c.sub_agent_payload : "{}", at(1), i + 1)));
    }
    // The list is exactly full at this point, so this one append causes the only trim of the case.
    f.fold(activity_appended("t1", activity("new", "tool", "{}", at(2), c.appended_sequence)));
    const auto& activities = f.thread("t1").activities;
    ASSERT_EQ(activities.size(), kMaxThreadActivities);
    bool removed_gone = std::none_of(activities.begin(), activities.end(),
                                     [&](const auto& a) { return a.id.str() == c.expected_removed; });
    EXPECT_TRUE(removed_gone);
    // Sequence 1000 lies above the 1 to 900 already there, so a surviving new entry must be last.
    if (c.expected_removed != "new") {
      EXPECT_EQ(activities.back().id.str(), "new");
    }
  }
}

// Appending to a full log must leave exactly the list that sorting everything and trimming gives, wherever
// the new entry lands relative to the entry that goes.
TEST(ThreadActivities, AppendingToAFullLogMatchesSortThenTrim) {
  struct Case {
    const char* name;
    std::optional<int> sub_agent_at;  // index of the one sub-agent entry among the 900
    std::uint64_t appended_sequence;
    bool appended_is_sub_agent;
  };
  // Since the oldest sub-agent entry goes first, the new entry is itself the one removed in the
  // fifth and seventh cases. In the sixth the entry at index 100 goes instead, and in the first
  // two, without any sub-agent entry, a0000 does.
  std::vector<Case> cases = {
      {"no sub-agent entry, appended last", std::nullopt, 5000, false},
      {"no sub-agent entry, appended in the middle", std::nullopt, 400, false},
      {"sub-agent entry before the new one", 100, 600, false},
      {"sub-agent entry after the new one", 700, 300, false},
      {"the new entry is the first sub-agent entry", 700, 300, true},
      {"the new entry is a later sub-agent entry", 100, 600, true},
      {"the new entry is the only sub-agent entry", std::nullopt, 450, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    f.fold(thread_created("t1"));
    std::vector<OrchestrationThreadActivity> expected;
    for (int i = 0; i < 900; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "a%04d", i);
      bool sub_agent = c.sub_agent_at && *c.sub_agent_at == i;
      // Sequences are the odd numbers 1 to 1799 and the appended ones are even, so the new entry
      // never ties with another. For example, 400 falls between index 199 (sequence 399) and index
      // 200 (sequence 401).
      auto a = activity(name, "tool", sub_agent ? R"({"agentId":"agent-1"})" : R"({"b":1})", at(1), 2 * i + 1);
      expected.push_back(a);
      f.fold(activity_appended("t1", std::move(a)));
    }
    auto added = activity("new", "tool", c.appended_is_sub_agent ? R"({"agentId":"agent-2"})" : "{}", at(2),
                          c.appended_sequence);
    // This is the slow reference result: a full list with the new entry put in its sorted place,
    // then trimmed as a whole. `added` is copied here because the fold below moves from it.
    expected.insert(std::upper_bound(expected.begin(), expected.end(), added, activity_order_less), added);
    trim_thread_activities(expected);
    f.fold(activity_appended("t1", std::move(added)));
    EXPECT_EQ(f.thread("t1").activities, expected);
  }
}

TEST(ThreadProposedPlans, ThePlanOverTheLimitDropsTheOneThatSortsFirst) {
  Folder f;
  f.fold(thread_created("t1"));
  // All 200 plans share one creation time, so their ids decide the order. Counting from 1000 keeps
  // the ids equally long, which makes text order match number order.
  for (int i = 0; i < 200; ++i)
    f.fold(ThreadProposedPlanUpserted{.thread_id = id<ThreadId>("t1"),
                                      .proposed_plan = plan("p" + std::to_string(1000 + i), std::nullopt, at(10), at(10))});
  // The earlier creation time puts this plan at the front, where `keep_last` cuts, so the plan
  // just upserted is the one that is lost.
  f.fold(ThreadProposedPlanUpserted{.thread_id = id<ThreadId>("t1"),
                                    .proposed_plan = plan("early", std::nullopt, at(5), at(5))});
  auto& plans = f.thread("t1").proposed_plans;
  ASSERT_EQ(plans.size(), kMaxThreadProposedPlans);
  EXPECT_EQ(plans.front().id.str(), "p1000");  // "early" sorted first and went
  // The old p1000 is erased before the new one is inserted, so the list goes from 200 to 199 and
  // back to 200 without a trim. The later creation time moves the plan from the front to the end.
  f.fold(ThreadProposedPlanUpserted{.thread_id = id<ThreadId>("t1"),
                                    .proposed_plan = plan("p1000", "turn", at(11), at(12))});
  EXPECT_EQ(f.thread("t1").proposed_plans.back().id.str(), "p1000");
  EXPECT_EQ(f.thread("t1").proposed_plans.size(), kMaxThreadProposedPlans);
}

TEST(ThreadSessions, SessionStatesMoveTheLatestTurn) {
  Folder f;
  f.fold(thread_created("t1"));
  // A starting session neither names a running turn nor settles one, so no latest turn appears.
  f.fold(session_set("t1", Status::Starting, std::nullopt, at(1)));
  EXPECT_FALSE(f.thread("t1").latest_turn);

  f.fold(session_set("t1", Status::Running, "turn1", at(2)));
  auto turn = *f.thread("t1").latest_turn;
  EXPECT_EQ(turn.turn_id.str(), "turn1");
  EXPECT_EQ(turn.state, TurnState::Running);
  EXPECT_EQ(turn.requested_at, at(2));
  EXPECT_EQ(turn.started_at, at(2));
  EXPECT_FALSE(turn.assistant_message_id);

  // Running is not a settled status, so without an active turn id neither branch touches the
  // latest turn; only the stored session is replaced.
  f.fold(session_set("t1", Status::Running, std::nullopt, at(3)));  // no active turn: unchanged
  f.fold(session_set("t1", Status::Running, "turn1", at(4)));       // same turn keeps its times
  EXPECT_EQ(f.thread("t1").latest_turn->requested_at, at(2));
  EXPECT_EQ(f.thread("t1").latest_turn->started_at, at(2));

  // The session's time at(5) becomes the turn's completion time, while the event's time at(6)
  // becomes the thread's update time.
  f.fold(session_set("t1", Status::Ready, std::nullopt, at(5)), at(6));
  turn = *f.thread("t1").latest_turn;
  EXPECT_EQ(turn.state, TurnState::Completed);
  EXPECT_EQ(turn.completed_at, at(5));
  EXPECT_EQ(f.thread("t1").session->status, Status::Ready);
  EXPECT_EQ(f.thread("t1").updated_at, at(6));

  // Only a turn still in the Running state can be settled, so an error reported after completion
  // leaves Completed in place.
  f.fold(session_set("t1", Status::Error, std::nullopt, at(7)));  // no running turn left: unchanged
  EXPECT_EQ(f.thread("t1").latest_turn->state, TurnState::Completed);
}

TEST(ThreadCheckpoints, AMissingReportNeverDowngradesAndChangesNothing) {
  Folder f;
  f.fold(thread_created("t1"));
  f.fold(turn_diff("t1", "turn1", 1, Checkpoint::Ready, at(1)), at(2));
  // A full copy, taken so that the comparison below covers the whole thread and not just its
  // checkpoints.
  const OrchestrationThread before = f.thread("t1");
  f.fold(turn_diff("t1", "turn1", 1, Checkpoint::Missing, at(3)), at(4));
  EXPECT_EQ(f.thread("t1"), before);
  // The refused report returns before the thread's time is set, so the thread keeps at(2) from the
  // first checkpoint.
  EXPECT_EQ(f.thread("t1").updated_at, at(2));
  EXPECT_EQ(f.model.updated_at, at(4));  // the frame still moves
}

TEST(ThreadCheckpoints, LatestTurnFollowsCheckpointsUnlessTheSessionRunsTheTurn) {
  Folder f;
  f.fold(thread_created("t1"));
  // A missing report is refused only when a better checkpoint of that turn exists. Here there is
  // none, so it is stored and gives an Interrupted turn whose request time is the checkpoint's
  // completion time.
  f.fold(turn_diff("t1", "turn2", 2, Checkpoint::Missing, at(1)));
  EXPECT_EQ(f.thread("t1").latest_turn->state, TurnState::Interrupted);
  EXPECT_EQ(f.thread("t1").latest_turn->requested_at, at(1));

  f.fold(session_set("t1", Status::Running, "turn3", at(2)));
  // The checkpoint is stored, but the latest turn stays as the session set it, because the session
  // is still running this very turn.
  f.fold(turn_diff("t1", "turn3", 3, Checkpoint::Ready, at(3)));
  EXPECT_EQ(f.thread("t1").checkpoints.size(), 2u);
  EXPECT_EQ(f.thread("t1").latest_turn->state, TurnState::Running);
  EXPECT_EQ(f.thread("t1").latest_turn->turn_id.str(), "turn3");

  f.fold(session_set("t1", Status::Ready, std::nullopt, at(4)));
  // The session has settled, so nothing guards turn3 any longer, and the checkpoint that arrives
  // last decides the latest turn even though its count is lower.
  f.fold(turn_diff("t1", "turn1", 1, Checkpoint::Error, at(5)));  // an older turn still takes over
  const auto& t = f.thread("t1");
  EXPECT_EQ(t.latest_turn->turn_id.str(), "turn1");
  EXPECT_EQ(t.latest_turn->state, TurnState::Error);
  std::vector<std::uint64_t> counts;
  for (const auto& c : t.checkpoints) counts.push_back(c.checkpoint_turn_count);
  // The checkpoints arrived as 2, 3, 1; the list is ordered by turn count.
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 2, 3}));
}

// A message sent while a turn ran starts the next turn as soon as that one ends, before its checkpoint is
// taken: the late checkpoint of the earlier turn must not take the running turn's place.
TEST(ThreadCheckpoints, AnEarlierTurnsCheckpointLeavesTheRunningNextTurnInPlace) {
  Folder f;
  f.fold(thread_created("t1"));
  f.fold(session_set("t1", Status::Running, "turn1", at(1)));
  f.fold(session_set("t1", Status::Ready, std::nullopt, at(2)));
  f.fold(session_set("t1", Status::Running, "turn2", at(3)));
  // The session runs turn2 and turn2 is also the latest turn, so the checkpoint of turn1 joins the
  // list without replacing the latest turn.
  f.fold(turn_diff("t1", "turn1", 1, Checkpoint::Ready, at(4)));
  auto turn = *f.thread("t1").latest_turn;
  EXPECT_EQ(turn.turn_id.str(), "turn2");
  EXPECT_EQ(turn.state, TurnState::Running);
  EXPECT_EQ(turn.started_at, at(3));
  EXPECT_EQ(f.thread("t1").checkpoints.size(), 1u);

  f.fold(session_set("t1", Status::Ready, std::nullopt, at(5)));
  f.fold(turn_diff("t1", "turn2", 2, Checkpoint::Ready, at(6)));
  turn = *f.thread("t1").latest_turn;
  EXPECT_EQ(turn.turn_id.str(), "turn2");
  EXPECT_EQ(turn.state, TurnState::Completed);
  EXPECT_EQ(turn.started_at, at(3));
  // Settling had set the completion time to at(5). The turn's own checkpoint moves it to at(6) but
  // keeps the start time, since the turn is the same.
  EXPECT_EQ(turn.completed_at, at(6));
}

TEST(ThreadCheckpoints, ACheckpointAfterAStopOrAFailureKeepsThatState) {
  struct Case {
    Status settled_by;
    Checkpoint checkpoint;
    TurnState expected;
  };
  // Interrupted and Error outlast any checkpoint, even a failed one after a stop (fourth case).
  // Completed does not: it takes the state the checkpoint gives, so a failed checkpoint turns it
  // into Error (last case).
  const std::vector<Case> cases = {
      {Status::Interrupted, Checkpoint::Ready, TurnState::Interrupted},
      {Status::Stopped, Checkpoint::Ready, TurnState::Interrupted},
      {Status::Error, Checkpoint::Ready, TurnState::Error},
      {Status::Interrupted, Checkpoint::Error, TurnState::Interrupted},
      {Status::Ready, Checkpoint::Ready, TurnState::Completed},
      {Status::Ready, Checkpoint::Error, TurnState::Error},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Folder f;
    f.fold(thread_created("t1"));
    f.fold(session_set("t1", Status::Running, "turn1", at(1)));
    f.fold(session_set("t1", cases[i].settled_by, std::nullopt, at(2)));
    f.fold(turn_diff("t1", "turn1", 1, cases[i].checkpoint, at(3)));
    const auto& turn = *f.thread("t1").latest_turn;
    EXPECT_EQ(turn.state, cases[i].expected);
    EXPECT_EQ(turn.started_at, at(1));
    EXPECT_EQ(turn.completed_at, at(3));
  }
  // Another turn's checkpoint is not held back by the stopped one.
  Folder f;
  f.fold(thread_created("t1"));
  f.fold(session_set("t1", Status::Running, "turn1", at(1)));
  f.fold(session_set("t1", Status::Interrupted, std::nullopt, at(2)));
  // The stopped state is kept only for a checkpoint of the same turn. This one names turn2, so the
  // latest turn is built afresh from the checkpoint.
  f.fold(turn_diff("t1", "turn2", 2, Checkpoint::Ready, at(3)));
  EXPECT_EQ(f.thread("t1").latest_turn->turn_id.str(), "turn2");
  EXPECT_EQ(f.thread("t1").latest_turn->state, TurnState::Completed);
}

// A turn's checkpoint takes the place of every one the turn had, wherever they stand (a list edited by
// hand may hold a turn twice), and leaves the other turns' where they were; a turn the thread has no
// checkpoint of adds one in count order.
TEST(ThreadCheckpoints, ATurnsCheckpointReplacesAllOfThatTurnsOnly) {
  Folder f;
  f.fold(thread_created("t1"));
  // The ids are chosen to be easily confused: "turn1" is a prefix of "turn13", and "turn12", added
  // later, differs from "turn13" only in its last byte.
  for (auto [turn, count] : {std::pair{"turn1", 1}, std::pair{"turn2", 2}, std::pair{"turn13", 13}})
    f.fold(turn_diff("t1", turn, count, Checkpoint::Ready, at(count)));
  OrchestrationThread& t = *find_thread(f.model, "t1");
  t.checkpoints.push_back(t.checkpoints[0]);  // turn1 again, at the end
  // Count 14 keeps the edited list in ascending order (1, 2, 13, 14), which the sorted insert
  // relies on.
  t.checkpoints.back().checkpoint_turn_count = 14;

  // Both entries of turn1, at the front and at the end, are removed before the new one with count
  // 15 goes in last.
  f.fold(turn_diff("t1", "turn1", 15, Checkpoint::Error, at(20)));
  f.fold(turn_diff("t1", "turn12", 12, Checkpoint::Ready, at(21)));
  std::vector<std::pair<std::string, std::uint64_t>> held;
  for (const auto& c : f.thread("t1").checkpoints) held.emplace_back(c.turn_id.str(), c.checkpoint_turn_count);
  EXPECT_EQ(held, (std::vector<std::pair<std::string, std::uint64_t>>{
                      {"turn2", 2}, {"turn12", 12}, {"turn13", 13}, {"turn1", 15}}));
  EXPECT_EQ(f.thread("t1").checkpoints.back().status, Checkpoint::Error);
}

// Messages are found by id through the thread's index: past the list's limit, where the oldest have gone
// (an id sent again after its message went is a new message), and in a copy of the model, whose index
// starts empty.
TEST(ThreadMessages, AreFoundByIdPastTheLimitAndInCopies) {
  const int total = static_cast<int>(kMaxThreadMessages) + 50;
  auto id = [](int n) { return "m" + std::to_string(n); };
  Folder f;
  f.fold(thread_created("t1"));
  std::optional<OrchestrationReadModel> copy;
  for (int n = 0; n < total; ++n) {
    // A new message, then a piece streamed to one three older.
    OrchestrationReadModel& model = copy ? *copy : f.model;
    // Event numbers keep rising without repeats: message n takes 2n + 2 and the piece after it 2n
    // + 3, so n = 3 uses 8 and 9, and n = 4 starts at 10.
    apply_event_to_read_model(model, event(2 * n + 2, at(1), message_sent("t1", id(n), Role::Assistant, id(n), true, at(1))));
    if (n >= 3)
      apply_event_to_read_model(model, event(2 * n + 3, at(1), message_sent("t1", id(n - 3), Role::Assistant, "+", true, at(1))));
    // This happens once, at n = 1025, before any message has been trimmed. From the next round on,
    // events go to the copy, so the copy does all the trimming itself.
    if (n == total / 2) copy = f.model;
  }
  // m0 was trimmed long ago, so its index entry points before the first place still held and is
  // passed over. The message is appended as new instead of changing an old one.
  apply_event_to_read_model(*copy, event(2 * total + 2, at(1), message_sent("t1", id(0), Role::User, "again", false, at(2))));
  const auto& messages = find_thread(*copy, "t1")->messages;
  ASSERT_EQ(messages.size(), kMaxThreadMessages);
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    // With 2050 messages sent and a limit of 2000, m50 to m2049 remained; appending m0 again
    // dropped m50. Position 0 therefore holds m51.
    const int n = total - static_cast<int>(kMaxThreadMessages) + 1 + static_cast<int>(i);
    EXPECT_EQ(messages[i].id.str(), id(n));
    // Each message gets its piece three rounds later, so the last three, m2047 to m2049, have
    // none. A piece sent to the wrong message would show as a missing or doubled "+".
    EXPECT_EQ(messages[i].text, id(n) + (n + 3 < total ? "+" : "")) << n;
  }
  EXPECT_EQ(messages.back().id.str(), id(0));
  EXPECT_EQ(messages.back().text, "again");

  // A list edited by hand (and reindexed, as such code does) that holds an id twice: a piece goes to the
  // later of the two, and a new id is still new.
  Folder edited;
  edited.fold(thread_created("t2"));
  for (const char* m : {"a", "b", "c"}) edited.fold(message_sent("t2", m, Role::Assistant, m, false, at(1)));
  find_thread(edited.model, "t2")->messages[1].id = MessageId::trusted("a");
  reindex_read_model(edited.model);
  // The repeated id fills one index slot, so the index counts 2 ids against 3 messages. The lookup
  // then searches the list from its end and meets the renamed "b" before the first "a".
  edited.fold(message_sent("t2", "a", Role::Assistant, "+", true, at(2)));
  edited.fold(message_sent("t2", "d", Role::Assistant, "d", false, at(2)));
  const auto& texts = find_thread(edited.model, "t2")->messages;
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].text, "a");
  EXPECT_EQ(texts[1].text, "b+");
  EXPECT_EQ(texts[2].text, "c");
  EXPECT_EQ(texts[3].text, "d");
}

// The replay folds events it owns, taking their texts over; the model must be the one the events' copies
// give. Texts are longer than a string keeps inline, so each is a buffer that changes hands.
TEST(ThreadContents, OwnedEventsFoldToTheModelTheirCopiesGive) {
  const std::string long_text(64, 'x');
  auto with_files = [&](ThreadTurnDiffCompleted p, std::string_view path) {
    // The prefix makes each checkpoint's path different, so a file list left over from an earlier
    // event would show in the comparison.
    p.files = {{.path = std::string(path) + long_text, .kind = "modified", .additions = 3, .deletions = 1}};
    p.assistant_message_id = MessageId::trusted("assistant-message-" + long_text);
    return p;
  };
  struct Case {
    const char* name;
    std::vector<EventBody> events;
  };
  // Together the cases reach the branches that treat owned strings differently: text equal to what
  // is stored, text replaced, a session taken over after the turn was derived from it, and a
  // missing report refused before anything is taken from it.
  const Case cases[] = {
      {"a streamed message completed with its own text",
       {message_sent("t1", "m1", Role::Assistant, long_text, true, at(1), "turn1"),
        message_sent("t1", "m1", Role::Assistant, long_text + "!", true, at(2), "turn1"),
        message_sent("t1", "m1", Role::Assistant, long_text + long_text + "!", false, at(3), "turn1")}},
      {"a streamed message completed with another text",
       {message_sent("t1", "m1", Role::Assistant, long_text, true, at(1), "turn1"),
        message_sent("t1", "m1", Role::Assistant, "replaced " + long_text, false, at(2), "turn1")}},
      {"a completed message completed again with the same text",
       {message_sent("t1", "m1", Role::Assistant, long_text, false, at(1), "turn1"),
        message_sent("t1", "m1", Role::Assistant, long_text, false, at(2))}},
      {"sessions replacing each other",
       {session_set("t1", Status::Running, "turn-" + long_text, at(1)),
        session_set("t1", Status::Running, "turn-" + long_text, at(2)),
        session_set("t1", Status::Ready, std::nullopt, at(3)),
        session_set("t1", Status::Running, "other-turn-" + long_text, at(4))}},
      {"checkpoints replaced for their turn, beside a running session",
       {with_files(turn_diff("t1", "turn1", 1, Checkpoint::Ready, at(1)), "a"),
        session_set("t1", Status::Running, "turn2", at(2)),
        with_files(turn_diff("t1", "turn2", 2, Checkpoint::Ready, at(3)), "b"),
        with_files(turn_diff("t1", "turn1", 1, Checkpoint::Error, at(4)), "c"),
        with_files(turn_diff("t1", "turn1", 1, Checkpoint::Missing, at(5)), "d")}},
  };
  for (const auto& k : cases) {
    OrchestrationReadModel copied = make_empty_read_model(), owned = make_empty_read_model();
    std::vector<OrchestrationEvent> events{event(1, at(0), thread_created("t1"))};
    for (const auto& body : k.events) events.push_back(event(events.size() + 1, at(30), body));
    for (const auto& e : events) apply_event_to_read_model(copied, e);
    // `e` is a copy for each round, so moving from it leaves the events in the list intact.
    for (auto e : events) apply_event_to_read_model(owned, std::move(e));
    EXPECT_EQ(owned, copied) << k.name;
  }
}

TEST(ThreadRevert, RevertToZeroKeepsSystemMessagesAndWhatHasNoTurn) {
  Folder f;
  f.fold(thread_created("t1"));
  // Bound to turn1, which the revert drops, this message stays only because of its System role.
  f.fold(message_sent("t1", "sys", Role::System, "s", false, at(1), "turn1"));
  // A user message without a turn is kept by count, and a revert to 0 allows none. Activities and
  // plans without a turn follow another rule and always stay.
  f.fold(message_sent("t1", "u1", Role::User, "q", false, at(2)));
  f.fold(message_sent("t1", "a1", Role::Assistant, "r", false, at(3), "turn1"));
  f.fold(activity_appended("t1", activity("free", "k", "{}", at(2))));
  f.fold(activity_appended("t1", activity("bound", "k", "{}", at(2), std::nullopt, "turn1")));
  f.fold(ThreadProposedPlanUpserted{.thread_id = id<ThreadId>("t1"), .proposed_plan = plan("free", std::nullopt, at(1), at(1))});
  f.fold(ThreadProposedPlanUpserted{.thread_id = id<ThreadId>("t1"), .proposed_plan = plan("bound", "turn1", at(1), at(1))});
  f.fold(turn_diff("t1", "turn1", 1, Checkpoint::Ready, at(4)));
  f.fold(ThreadReverted{.thread_id = id<ThreadId>("t1"), .turn_count = 0}, at(9));

  const auto& t = f.thread("t1");
  ASSERT_EQ(t.messages.size(), 1u);
  EXPECT_EQ(t.messages[0].id.str(), "sys");
  ASSERT_EQ(t.activities.size(), 1u);
  EXPECT_EQ(t.activities[0].id.str(), "free");
  ASSERT_EQ(t.proposed_plans.size(), 1u);
  EXPECT_EQ(t.proposed_plans[0].id.str(), "free");
  EXPECT_TRUE(t.checkpoints.empty());
  // The only checkpoint has count 1, above 0, so none is left to derive a latest turn from and it
  // is reset.
  EXPECT_FALSE(t.latest_turn);
  EXPECT_EQ(t.updated_at, at(9));
}

TEST(ThreadRevert, MessagesWithoutTurnsAreKeptByCountEarliestFirst) {
  Folder f;
  f.fold(thread_created("t1"));
  // Arrival order differs from time order on purpose.
  f.fold(message_sent("t1", "u3", Role::User, "3", false, at(3)));
  f.fold(message_sent("t1", "u1", Role::User, "1", false, at(1)));
  f.fold(message_sent("t1", "u2b", Role::User, "2", false, at(2)));
  f.fold(message_sent("t1", "u2a", Role::User, "2", false, at(2)));
  f.fold(message_sent("t1", "x1", Role::Assistant, "a", false, at(1), "turn1"));
  f.fold(message_sent("t1", "x2", Role::Assistant, "b", false, at(2)));
  f.fold(turn_diff("t1", "turn1", 1, Checkpoint::Ready, at(5)));
  f.fold(turn_diff("t1", "turn2", 2, Checkpoint::Ready, at(6)));
  f.fold(turn_diff("t1", "turn3", 3, Checkpoint::Ready, at(7)));
  // Up to two messages per role may stay. The users sort as u1, u2a, u2b, u3 and the first two are
  // taken; x1 already counts through its retained turn, which leaves room for just one more
  // assistant message, x2.
  f.fold(ThreadReverted{.thread_id = id<ThreadId>("t1"), .turn_count = 2});

  const auto& t = f.thread("t1");
  std::vector<std::string> ids;
  for (const auto& m : t.messages) ids.push_back(m.id.str());
  // users: u1 and u2a (equal times, id order); assistants: x1 by its turn, x2 by count
  EXPECT_EQ(ids, (std::vector<std::string>{"u1", "u2a", "x1", "x2"}));
  EXPECT_EQ(t.checkpoints.size(), 2u);
  EXPECT_EQ(t.latest_turn->turn_id.str(), "turn2");
  EXPECT_EQ(t.latest_turn->state, TurnState::Completed);
  // After a revert the latest turn is rebuilt from the last checkpoint left, whose completion time
  // also serves as the request time.
  EXPECT_EQ(t.latest_turn->requested_at, at(6));
}

}  // namespace
}  // namespace kavri::core
