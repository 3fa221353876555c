/*
 * Checks the parts of the stream that need no store or runtime: markers, the choice of effort,
 * project items, the usage summary of a turn and the running totals. Inputs are built by hand and
 * the resulting JSON or values compared. The usage tests change one TurnState between checks, so
 * their steps depend on the order they stand in.
 */
#include "kavri/server/integration/stream.hpp"

#include <gtest/gtest.h>

namespace kavri::server::integration {
namespace {

using contracts::ProviderOptionSelection;

TEST(StreamMarker, ReasonOnlyWhenGiven) {
  const Json ready = build_stream_marker("ready", 0, std::nullopt);
  // Three keys in all: without a reason the key is left out, not set to null.
  EXPECT_EQ(ready.size(), 3u);
  EXPECT_EQ(ready["cursor"], 0);
  EXPECT_EQ(ready["type"], "ready");
  EXPECT_TRUE(ready["at"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(build_stream_marker("resync", 9, "lagged")["reason"], "lagged");
}

// Values are trimmed and lowercased, and "ultracode" is reported as "xhigh". A blank or non-string
// "effort" gives way to "reasoningEffort".
TEST(ModelSelectionEffort, Options) {
  using Options = std::vector<ProviderOptionSelection>;
  EXPECT_EQ(model_selection_effort(Options{{"effort", std::string(" High ")}}), "high");
  EXPECT_EQ(model_selection_effort(Options{{"effort", std::string("ultracode")}}), "xhigh");
  // "ultrathink" settles the answer as none: the "low" behind it is not used, whereas the blank
  // value in the next check is passed over.
  EXPECT_EQ(model_selection_effort(Options{{"effort", std::string("ultrathink")}, {"reasoningEffort", std::string("low")}}), std::nullopt);
  EXPECT_EQ(model_selection_effort(Options{{"effort", std::string(" ")}, {"reasoningEffort", std::string("Medium")}}), "medium");
  EXPECT_EQ(model_selection_effort(Options{{"effort", true}, {"reasoningEffort", std::string("low")}}), "low");
  EXPECT_EQ(model_selection_effort(Options{}), std::nullopt);
}

// The sequence comes back as "cursor", the time as "at" and the aggregate id as "projectId"; the
// tests set no project id in the bodies.
contracts::OrchestrationEvent project_event(contracts::EventBody body) {
  contracts::OrchestrationEvent event;
  event.sequence = 12;
  event.occurred_at = "2026-12-16T10:00:00.000Z";
  event.aggregate_kind = contracts::OrchestrationAggregateKind::Project;
  event.aggregate_id = "p1";
  event.body = std::move(body);
  return event;
}

TEST(ProjectItems, CreatedRenamedRemoved) {
  contracts::ProjectCreated created;
  created.title = "Shop";
  created.workspace_root = "/work/shop";
  // Without a default model both default keys are still present, as null.
  EXPECT_EQ(map_project_event(project_event(created)),
            (Json{{"type", "project.created"}, {"cursor", 12}, {"at", "2026-12-16T10:00:00.000Z"}, {"projectId", "p1"},
                  {"title", "Shop"}, {"path", "/work/shop"}, {"defaultModel", nullptr}, {"defaultEffort", nullptr}}));
  created.default_model_selection = contracts::ModelSelection{{}, "opus", std::vector<ProviderOptionSelection>{{"effort", std::string("ultrathink")}}};
  const Json with_model = *map_project_event(project_event(created));
  EXPECT_EQ(with_model["defaultModel"], "opus");
  EXPECT_EQ(with_model["defaultEffort"], nullptr);

  // A metadata update without a title gives no item, even though the root has changed.
  contracts::ProjectMetaUpdated root_only;
  root_only.workspace_root = "/work/elsewhere";
  EXPECT_EQ(map_project_event(project_event(root_only)), std::nullopt);
  contracts::ProjectMetaUpdated renamed;
  renamed.title = "Store";
  EXPECT_EQ(map_project_event(project_event(renamed)),
            (Json{{"type", "project.renamed"}, {"cursor", 12}, {"at", "2026-12-16T10:00:00.000Z"}, {"projectId", "p1"}, {"title", "Store"}}));
  EXPECT_EQ((*map_project_event(project_event(contracts::ProjectDeleted{})))["type"], "project.removed");
}

TEST(TurnUsage, Summary) {
  TurnState turn;
  turn.started_at_ms = 1000;
  // The reported duration of -3 is not used; 1500 is the end at 2500 less the start at 1000. The
  // missing output count becomes 0.
  turn.usage = Json{{"inputTokens", 10}, {"durationMs", -3}};
  // 1 of 3 tokens is 33.333 percent, given to one decimal as 33.3. The total cost is rounded too,
  // to six decimals.
  turn.context_window = Json{{"usedTokens", 1}, {"maxTokens", 3}};
  turn.model = "opus";
  UsageTotals totals{2, 30, 40, 0.1234567, 0};
  const Json usage = update_turn_usage(turn, TurnEnd{"completed", std::nullopt, 2500, 0.05}, totals);
  EXPECT_EQ(usage, (Json{{"outcome", "completed"},
                         {"error", nullptr},
                         {"durationMs", 1500},
                         {"tokens", {{"input", 10}, {"output", 0}}},
                         {"costUsd", 0.05},
                         {"context", {{"usedTokens", 1}, {"maxTokens", 3}, {"percent", 33.3}}},
                         {"model", "opus"},
                         {"effort", nullptr},
                         {"totals", {{"turns", 2}, {"tokens", {{"input", 30}, {"output", 40}}}, {"costUsd", 0.123457}}}}));

  turn.usage = Json{{"durationMs", 1.5}};
  // A maximum of 0 counts as unknown, so both it and the percentage are null and nothing is
  // divided by zero.
  turn.context_window = Json{{"usedTokens", 5}, {"maxTokens", 0}};
  const Json second = update_turn_usage(turn, TurnEnd{"interrupted", "stopped", 500, std::nullopt}, totals);
  EXPECT_EQ(second["durationMs"], nullptr);  // completion before the start
  EXPECT_EQ(second["context"], (Json{{"usedTokens", 5}, {"maxTokens", nullptr}, {"percent", nullptr}}));
  EXPECT_EQ(second["error"], "stopped");
  // With no usage at all "tokens" is null as a whole, unlike the zero given for a single missing
  // count.
  turn.usage.reset();
  EXPECT_EQ(update_turn_usage(turn, TurnEnd{"failed", std::nullopt, std::nullopt, std::nullopt}, totals)["tokens"], nullptr);
}

TEST(TurnUsage, TotalsFollowTheCumulativeCost) {
  UsageTotals totals;
  TurnState turn;
  // The first turn adds the full 0.5 and 7 input tokens; the negative output count adds nothing.
  turn.usage = Json{{"costUsd", 0.5}, {"inputTokens", 7}, {"outputTokens", -1}};
  add_turn_to_totals(totals, turn, turn_cost_delta(totals, turn));
  turn.usage = Json{{"costUsd", 0.2}};  // a restarted session counts from zero
  // 0.2 is below the 0.5 seen before, so the whole 0.2 is new cost; a plain difference would give
  // -0.3.
  const auto delta = turn_cost_delta(totals, turn);
  EXPECT_EQ(delta, 0.2);
  add_turn_to_totals(totals, turn, delta);
  // A turn without usage still counts as a turn but adds no cost, hence 3 turns and 0.5 + 0.2 =
  // 0.7.
  turn.usage.reset();
  add_turn_to_totals(totals, turn, turn_cost_delta(totals, turn));
  EXPECT_EQ(totals.turns, 3u);
  EXPECT_EQ(totals.input_tokens, 7u);
  EXPECT_EQ(totals.output_tokens, 0u);
  EXPECT_DOUBLE_EQ(totals.cost_usd, 0.7);
}

}  // namespace
}  // namespace kavri::server::integration
