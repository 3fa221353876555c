// The work log against a plain reference: every append replaces by id, sorts, and trims the way the
// rules say, with no index and no shortcuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/projection/apply.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/testing/orchestration_builders.hpp"

namespace kavri::core {
namespace {

using namespace testing;

void reference_append(std::vector<OrchestrationThreadActivity>& log, const OrchestrationThreadActivity& a) {
  std::erase_if(log, [&](const OrchestrationThreadActivity& e) { return e.id == a.id; });
  log.push_back(a);
  // one step of insertion sort: the new entry goes left past every entry that sorts after it
  for (std::size_t i = log.size() - 1; i > 0 && activity_order_less(log[i], log[i - 1]); --i)
    std::swap(log[i], log[i - 1]);
  while (log.size() > kMaxThreadActivities) {
    auto sub_agent = std::find_if(log.begin(), log.end(), is_sub_agent_activity);
    log.erase(sub_agent != log.end() ? sub_agent : log.begin());
  }
}

std::size_t sub_agent_count(const std::vector<OrchestrationThreadActivity>& log) {
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), is_sub_agent_activity));
}

// A seeded mix over one thread: fresh ids, updates of ids still in the log and of ids long evicted, entries
// with and without sequences and with tied times, sub-agent payloads (and near misses), a revert that drops
// the entries of a turn, and copies of the model part way.
TEST(ActivityLog, FoldMatchesAPlainReferenceOverARandomMix) {
  std::mt19937 random(20261214);
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::vector<std::string> payloads = {R"({"toolName":"bash","exitCode":0})", R"({"agentId":"agent-1"})",
                                             R"({"agentId":"agent-2","status":"running"})", R"({"agentId":" "})",
                                             R"({"agentId":7})", "null"};

  Folder f;
  f.fold(thread_created("t1"));
  std::vector<OrchestrationThreadActivity> expected;
  std::vector<std::string> issued;
  std::size_t updates_present = 0, updates_evicted = 0, trims = 0, max_sub_agents = 0;
  for (int step = 0; step < 2600; ++step) {
    SCOPED_TRACE(step);
    if (step % 997 == 500) {
      f.fold(ThreadReverted{.thread_id = id<ThreadId>("t1"), .turn_count = 0});
      std::erase_if(expected, [](const OrchestrationThreadActivity& a) { return a.turn_id.has_value(); });
    } else {
      if (step % 701 == 300) f.model = OrchestrationReadModel(f.model);  // the copy starts without an index
      std::string activity_id;
      if (!issued.empty() && chance(20)) {
        activity_id = issued[pick(issued.size())];
        const bool present = std::any_of(expected.begin(), expected.end(),
                                         [&](const auto& a) { return a.id.str() == activity_id; });
        ++(present ? updates_present : updates_evicted);
      } else {
        activity_id = "act-" + std::to_string(issued.size());
        issued.push_back(activity_id);
      }
      const std::size_t kind = chance(75) ? 0 : 1 + pick(payloads.size() - 1);
      std::optional<std::uint64_t> sequence;
      if (!chance(15)) sequence = chance(50) ? static_cast<std::uint64_t>(step) : pick(3000);
      const std::string created_at = "2026-01-01T00:00:0" + std::to_string(pick(4)) + ".000Z";
      std::optional<std::string_view> turn;
      if (chance(10)) turn = "turn-1";
      auto a = activity(activity_id, "tool", payloads[kind], created_at, sequence, turn);
      const std::size_t before = expected.size();
      reference_append(expected, a);
      if (before == kMaxThreadActivities && expected.size() == before) ++trims;
      f.fold(activity_appended("t1", std::move(a)));
    }
    // Ids and order on every step; whole entries and the index now and then (they cost more to compare).
    const OrchestrationThread& thread = f.thread("t1");
    ASSERT_EQ(thread.activities.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(thread.activities[i].id, expected[i].id) << i;
    if (step % 20 != 0 && step != 2599) continue;
    ASSERT_EQ(thread.activities, expected);
    const std::size_t sub_agents = sub_agent_count(expected);
    max_sub_agents = std::max(max_sub_agents, sub_agents);
    // After an append the index describes the list: one entry per activity, the sub-agent count in step.
    if (step % 997 != 500) {
      EXPECT_EQ(thread.activity_index.entries.size(), thread.activities.size());
      EXPECT_EQ(thread.activity_index.sub_agents.size(), sub_agents);
    }
  }
  // The mix reached what it is meant to: a full log trimming, updates on both sides of eviction, and
  // sub-agent entries present to be trimmed first.
  EXPECT_GT(trims, 500u);
  EXPECT_GT(updates_present, 50u);
  EXPECT_GT(updates_evicted, 50u);
  EXPECT_GT(max_sub_agents, 10u);
}

// Payloads read from the log stay text; the answer from the text is the answer from the tree, whatever
// the text spells the key with.
TEST(ActivityLog, SubAgentPayloadsAreRecognisedFromTextAsFromTheTree) {
  struct Case {
    std::string_view json;
    bool want;
  };
  const Case cases[] = {
      {R"({"toolName":"bash","agentId":"agent-1"})", true},
      {R"({"agent\u0049d":"agent-1"})", true},  // the key written with an escape
      {R"({"\u0061gentI\u0064":"agent-1"})", true},
      {R"({"agentId":" "})", false},
      {R"({"agentId":7})", false},
      {R"({"output":"agentId appears in the text only"})", false},
      {R"({"output":"\u001b[0m","agent":"agent-1"})", false},
      {R"({"nested":{"agentId":"agent-1"}})", false},
      {R"(["agentId","agent-1"])", false},
      {R"("agentId")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    OrchestrationThreadActivity from_text = activity("a", "k", "null", "2026-01-01T00:00:01.000Z");
    from_text.payload = make_json_value_from_text(std::string(c.json));
    EXPECT_EQ(is_sub_agent_activity(from_text), c.want);
    EXPECT_EQ(is_sub_agent_activity(activity("a", "k", c.json, "2026-01-01T00:00:01.000Z")), c.want);
  }
  // Long output full of escaped line breaks and capital letters I, with the key (spelt out or with its
  // escape) wherever it falls in the text.
  for (std::size_t lead = 0; lead <= 34; ++lead) {
    std::string output;
    for (std::size_t i = 0; i < lead; ++i) output += i % 5 == 4 ? "\\n" : i % 7 == 6 ? "I" : "x";
    for (const auto& [tail, want] : {std::pair<std::string, bool>{R"(","agent\u0049d":"agent-1"})", true},
                                     std::pair<std::string, bool>{R"(","agentId":"agent-1"})", true},
                                     std::pair<std::string, bool>{R"(\n\n","agentI":"agent-1","Id":"x"})", false}}) {
      const std::string json = R"({"output":")" + output + tail;
      SCOPED_TRACE(json);
      OrchestrationThreadActivity from_text = activity("a", "k", "null", "2026-01-01T00:00:01.000Z");
      from_text.payload = make_json_value_from_text(json);
      EXPECT_EQ(is_sub_agent_activity(from_text), want);
    }
  }
}

// A list assembled by hand, with a repeated id and out of order, is folded the plain way until it is
// consistent; afterwards the index takes over.
TEST(ActivityLog, AHandBuiltListWithRepeatedIdsIsFoldedThePlainWay) {
  Folder f;
  f.fold(thread_created("t1"));
  auto& thread = *find_thread(f.model, "t1");
  thread.activities = {activity("b", "k", "{}", "2026-01-01T00:00:02.000Z", 2),
                       activity("a", "k", "{}", "2026-01-01T00:00:01.000Z", 1),
                       activity("b", "k", "{}", "2026-01-01T00:00:03.000Z", 3)};
  reindex_read_model(f.model);
  f.fold(activity_appended("t1", activity("b", "k2", "{}", "2026-01-01T00:00:04.000Z", 4)));
  std::vector<std::string> ids;
  for (const auto& a : f.thread("t1").activities) ids.push_back(a.id.str() + ":" + a.kind);
  EXPECT_EQ(ids, (std::vector<std::string>{"a:k", "b:k2"}));
  f.fold(activity_appended("t1", activity("c", "k", "{}", "2026-01-01T00:00:05.000Z", 5)));
  EXPECT_EQ(f.thread("t1").activities.size(), 3u);
  EXPECT_EQ(f.thread("t1").activity_index.entries.size(), 3u);
}

}  // namespace
}  // namespace kavri::core
