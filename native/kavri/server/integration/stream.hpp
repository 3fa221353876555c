// Items of the integration stream that are not about tool calls: control markers, project items, the usage
// summary of a finished turn with the thread's running totals, and the effort read out of a model selection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::integration {

using support::Json;

// {"at": now, "cursor", "reason" (only when given), "type"}.
Json build_stream_marker(std::string_view type, std::uint64_t cursor, std::optional<std::string_view> reason);

// The "project.created", "project.renamed" or "project.removed" item of a project event; nothing for other
// events and for a meta update that does not change the title.
std::optional<Json> map_project_event(const contracts::OrchestrationEvent& event);

// The effort of a model selection's options, lower-cased: "effort", else "reasoningEffort"; "ultracode" reads
// as "xhigh" and "ultrathink" as none.
std::optional<std::string> model_selection_effort(std::span<const contracts::ProviderOptionSelection> options);

// A thread's running usage, counted when each turn finishes.
struct UsageTotals {
  std::uint64_t turns = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  double cost_usd = 0;
  double last_cumulative_cost = 0;  // the provider reports cost cumulatively per session
};

// The phase a turn reported last ("turn.phase").
struct TurnActivity {
  std::string kind;
  std::string label;
  std::optional<std::string> since;
};

// What the stream state knows of the turn in progress.
struct TurnState {
  std::optional<std::int64_t> started_at_ms;
  std::optional<Json> usage;           // may hold inputTokens, outputTokens, durationMs, costUsd
  std::optional<Json> context_window;  // may hold usedTokens, maxTokens
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::string turn_id;
  std::vector<std::pair<std::string, Json>> tool_calls;  // running, oldest first; a re-reported key moves last
  std::optional<TurnActivity> activity;
};

// The cost of the finished turn from the usage's cumulative "costUsd", rounded to six decimals; a counter that
// went down (a restarted session) counts from zero. Nothing when the usage carries no cost.
std::optional<double> turn_cost_delta(UsageTotals& totals, const TurnState& turn);
void add_turn_to_totals(UsageTotals& totals, const TurnState& turn, std::optional<double> delta);

struct TurnEnd {
  std::string_view outcome;  // "completed", "interrupted" or "failed"
  std::optional<std::string_view> error;
  std::optional<std::int64_t> completed_at_ms;
  std::optional<double> cost_usd;
};
// The usage summary of a "turn.completed" item.
Json update_turn_usage(const TurnState& turn, const TurnEnd& end, const UsageTotals& totals);

}  // namespace kavri::server::integration
