/*
 * Tests the thread totals in three ways: on hand-written rows, on a long thread run through the
 * mapper and the read model, and on a mapper that goes on from its own last row. The long run
 * shows that the totals survive the loss of old rows. The last test shows that each new turn adds
 * to the totals of the turn before.
 */
#include "kavri/provider/mapping/thread_totals.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/testing/orchestration_builders.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"

namespace kavri::provider::mapping {
namespace {

using namespace core::testing;
using contracts::OrchestrationThreadActivity;

// The rows share one time and have no sequence, so only their place in the list tells which is
// newer.
OrchestrationThreadActivity stats_row(std::string id, std::string turn, std::string payload) {
  return core::testing::activity(id, "turn.stats", payload, "2026-01-02T00:00:00.000Z", std::nullopt, turn);
}

TEST(ThreadTotals, TheLastRowWithTotalsAndTheTurnsAfterIt) {
  const std::string old_a = R"({"outputTokens":10,"toolCalls":1,"apiCalls":2,"durationMs":100,"costUsd":0.5})";
  // The nulls here and the absent toolCalls and apiCalls must read as 0 for the counts and as no
  // cost.
  const std::string old_b = R"({"outputTokens":5,"costUsd":null,"durationMs":null})";
  const std::string carried =
      R"({"outputTokens":1,"threadTotals":{"turns":40,"outputTokens":400,"thinkingTokens":4,"toolCalls":3,)"
      R"("apiCalls":80,"durationMs":9000,"costUsd":2.5}})";
  struct Case {
    const char* name;
    std::vector<OrchestrationThreadActivity> rows;
    ThreadTotals expected;
  };
  // In the second case the walk from the end skips the tool row, takes s1b for t1 and s2 for t2,
  // and passes over s1 because t1 is counted: 10 + 10 = 20 tokens and 0.5 + 0.5 = 1.0 cost. In the
  // fourth it adds s3 to the totals in s2, 1 + 40 = 41 turns and 10 + 400 = 410 tokens; the row's
  // own outputTokens of 1 is left out and s1 is never reached. In the last, -1 is not unsigned, so
  // the row's own figures are used.
  const std::vector<Case> cases = {
      {"no rows", {}, {}},
      {"rows recorded before totals: each turn's last row, added up",
       {stats_row("s1", "t1", old_b), stats_row("s2", "t2", old_a), stats_row("s1b", "t1", old_a),
        core::testing::activity("x", "tool.completed", "{}", "2026-01-02T00:00:00.000Z")},
       {.turns = 2, .output_tokens = 20, .tool_calls = 2, .api_calls = 4, .duration_ms = 200, .cost_usd = 1.0}},
      {"a turn without a cost leaves it out",
       {stats_row("s1", "t1", old_b)},
       {.turns = 1, .output_tokens = 5}},
      {"the totals a row carries, and the turns after it",
       {stats_row("s1", "t1", old_a), stats_row("s2", "t2", carried), stats_row("s3", "t3", old_a)},
       {.turns = 41, .output_tokens = 410, .thinking_tokens = 4, .tool_calls = 4, .api_calls = 82, .duration_ms = 9100,
        .cost_usd = 3.0}},
      {"malformed totals count as none",
       {stats_row("s1", "t1", R"({"outputTokens":2,"threadTotals":{"turns":-1}})")},
       {.turns = 1, .output_tokens = 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(thread_totals_of(c.rows), c.expected) << c.name;
}

// A long Claude thread as the reactor runs it: each user turn counts on from the totals the read model holds,
// and the read model keeps only the thread's newest 900 activities (three a turn here: 300 turns' worth).
TEST(ThreadTotals, AThreadOf5001TurnsCountsThemAllAndWhatTheyCost) {
  Folder f;
  f.fold(thread_created("t1"));
  ProviderMapper mapper = new_claude_mapper(contracts::ThreadId::trusted("t1"), std::nullopt,
                                            contracts::RuntimeMode::FullAccess, std::nullopt);
  auto fold = [&](const contracts::InternalCommand& command) {
    OrchestrationThreadActivity row = std::get<contracts::ThreadActivityAppendCommand>(command).activity;
    // Each row gets the next sequence number before it is folded in, so the rows follow one
    // another in the model.
    row.sequence = f.sequence + 1;
    f.fold(activity_appended("t1", std::move(row)));
  };
  constexpr std::uint64_t kTurns = 5001;
  double reported = 0;
  for (std::uint64_t turn = 0; turn < kTurns; ++turn) {
    // The totals must be taken before the turn opens, from the rows that are still kept at that
    // moment.
    mapper.totals_with_turn = thread_totals_of(f.model.threads[0].activities);
    const OpenedTurn opened = open_turn(mapper);
    mapper.turn_stats->output_tokens = 10;
    mapper.turn_stats->tool_calls = 1;
    mapper.turn_stats->api_calls = 2;
    reported += 0.25;  // the CLI's conversation total after each turn
    // The mapper is given the running total, 0.25, then 0.50, then 0.75, and works out what to
    // record for the turn.
    mapper.turn_stats->cost_usd = record_session_cost(mapper, reported);
    fold(*build_turn_stats(mapper, true));
    // With the statistics row these make three rows a turn, so the rows that are kept cover only
    // the last 300 turns.
    for (const char* kind : {"turn.phase", "tool.completed"}) {
      OrchestrationThreadActivity other = core::testing::activity(std::string(kind) + std::to_string(turn), kind, "{}",
                                                   "2026-01-02T00:00:00.000Z", f.sequence + 1, opened.turn_id.str());
      f.fold(activity_appended("t1", std::move(other)));
    }
  }
  const auto& activities = f.model.threads[0].activities;
  ASSERT_EQ(activities.size(), contracts::kMaxThreadActivities);
  const auto kept_stats = std::count_if(activities.begin(), activities.end(),
                                        [](const OrchestrationThreadActivity& a) { return a.kind == "turn.stats"; });
  EXPECT_EQ(kept_stats, 300);  // what adding up the rows alone could count
  // The 300 rows left cannot give 5001 turns by themselves; the count has to come from the totals
  // that the newest row carries.
  const ThreadTotals totals = thread_totals_of(activities);
  EXPECT_EQ(totals.turns, kTurns);
  EXPECT_EQ(totals.output_tokens, 10 * kTurns);
  EXPECT_EQ(totals.tool_calls, kTurns);
  EXPECT_EQ(totals.api_calls, 2 * kTurns);
  // This stops the test if there is no cost, because the next check reads the value.
  ASSERT_TRUE(totals.cost_usd);
  // The expected cost is 5001 * 0.25 = 1250.25.
  EXPECT_NEAR(*totals.cost_usd, 0.25 * kTurns, 1e-6);  // the conversation's total, not the sum of its totals
}

TEST(ThreadTotals, ATurnTheMappingOpensItselfCountsOnFromTheLastRowItWrote) {
  ProviderMapper mapper = new_claude_mapper(contracts::ThreadId::trusted("t1"), std::nullopt,
                                            contracts::RuntimeMode::FullAccess, std::nullopt);
  open_turn(mapper);
  EXPECT_EQ(read_thread_totals(contracts::json_of(std::get<contracts::ThreadActivityAppendCommand>(
                                                      *build_turn_stats(mapper, true))
                                                      .activity.payload)),
            std::nullopt);  // nothing known of the thread's turns: the row carries no totals
  // From 7 turns and 70 tokens, the first turn with 3 tokens must give 8 and 73. The next, with 1
  // token, must give 9 and 74, though the totals are not set again in between.
  mapper.totals_with_turn = ThreadTotals{.turns = 7, .output_tokens = 70};
  open_turn(mapper);
  mapper.turn_stats->output_tokens = 3;
  // The statistics of one turn are built twice, and the later checks show that this counts the
  // turn once.
  build_turn_stats(mapper, false);
  auto last = build_turn_stats(mapper, true);
  const auto first = read_thread_totals(contracts::json_of(std::get<contracts::ThreadActivityAppendCommand>(*last).activity.payload));
  // A failed reading ends the test here, before its fields are used.
  ASSERT_TRUE(first);
  EXPECT_EQ(first->turns, 8u);
  EXPECT_EQ(first->output_tokens, 73u);
  open_turn(mapper);
  mapper.turn_stats->output_tokens = 1;
  auto next = build_turn_stats(mapper, true);
  const auto second = read_thread_totals(contracts::json_of(std::get<contracts::ThreadActivityAppendCommand>(*next).activity.payload));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->turns, 9u);
  EXPECT_EQ(second->output_tokens, 74u);
}

}  // namespace
}  // namespace kavri::provider::mapping
