/*
 * Writes a thread's totals as JSON, reads them back from a turn's statistics, and works out the
 * totals of a list of activities. The last of these walks from the newest row to the oldest, adds
 * the turns that have only figures of their own, and stops at the first row whose totals can be
 * read. A cost stays apart from the counts throughout, since it may be unknown.
 */
#include "kavri/provider/mapping/thread_totals.hpp"

#include <set>
#include <string_view>
#include <utility>

#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::provider::mapping {

using support::Json;

namespace {

// A member that is absent, null, negative or fractional counts as 0, so one bad figure doesn't
// lose the rest of the row.
std::uint64_t count_of(const Json& payload, const char* key) {
  const auto value = payload.find(key);
  return value != payload.end() && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

}  // namespace

Json thread_totals_json(const ThreadTotals& totals) {
  Json out = Json::object();
  out["turns"] = totals.turns;
  out["outputTokens"] = totals.output_tokens;
  out["thinkingTokens"] = totals.thinking_tokens;
  out["toolCalls"] = totals.tool_calls;
  out["apiCalls"] = totals.api_calls;
  out["durationMs"] = totals.duration_ms;
  if (totals.cost_usd) out["costUsd"] = *totals.cost_usd;
  else out["costUsd"] = nullptr;
  return out;
}

std::optional<ThreadTotals> read_thread_totals(const Json& turn_stats_payload) {
  if (!turn_stats_payload.is_object()) return std::nullopt;
  const auto found = turn_stats_payload.find("threadTotals");
  if (found == turn_stats_payload.end() || !found->is_object()) return std::nullopt;
  const Json& totals = *found;
  ThreadTotals read;
  // All six counts must be present and unsigned; one bad count rejects the whole reading, so
  // half-read totals never stand in for a sum.
  for (auto [key, field] : {std::pair{"turns", &read.turns}, std::pair{"outputTokens", &read.output_tokens},
                            std::pair{"thinkingTokens", &read.thinking_tokens}, std::pair{"toolCalls", &read.tool_calls},
                            std::pair{"apiCalls", &read.api_calls}, std::pair{"durationMs", &read.duration_ms}}) {
    const auto value = totals.find(key);
    if (value == totals.end() || !value->is_number_unsigned()) return std::nullopt;
    *field = value->get<std::uint64_t>();
  }
  const auto cost = totals.find("costUsd");
  // Unlike the counts, a missing or null cost is accepted and leaves the cost unset.
  if (cost != totals.end() && cost->is_number()) read.cost_usd = cost->get<double>();
  return read;
}

ThreadTotals thread_totals_of(const std::vector<contracts::OrchestrationThreadActivity>& activities) {
  // From the newest row back to the last one that carries totals: the turns after it, each by its last row.
  ThreadTotals totals;
  // The set holds views of the turn ids, so the activities must stay as they are during the walk.
  std::set<std::string_view> counted;
  for (auto it = activities.rbegin(); it != activities.rend(); ++it) {
    if (it->kind != "turn.stats" || !it->turn_id) continue;
    const Json& payload = contracts::json_of(it->payload);
    if (!payload.is_object()) continue;
    if (std::optional<ThreadTotals> carried = read_thread_totals(payload)) {
      totals.turns += carried->turns;
      totals.output_tokens += carried->output_tokens;
      totals.thinking_tokens += carried->thinking_tokens;
      totals.tool_calls += carried->tool_calls;
      totals.api_calls += carried->api_calls;
      totals.duration_ms += carried->duration_ms;
      if (carried->cost_usd) totals.cost_usd = totals.cost_usd.value_or(0.0) + *carried->cost_usd;
      // These totals already include the older turns, so going on would count them twice.
      break;
    }
    // Walking backwards, the first row met for a turn is its last one; older rows of that turn are
    // skipped.
    if (!counted.insert(it->turn_id->view()).second) continue;
    ++totals.turns;
    totals.output_tokens += count_of(payload, "outputTokens");
    totals.thinking_tokens += count_of(payload, "thinkingTokens");
    totals.tool_calls += count_of(payload, "toolCalls");
    totals.api_calls += count_of(payload, "apiCalls");
    totals.duration_ms += count_of(payload, "durationMs");
    const auto cost = payload.find("costUsd");
    // A cost of 0 still sets the total to 0.0, which differs from no known cost; a negative one is
    // ignored.
    if (cost != payload.end() && cost->is_number() && cost->get<double>() >= 0)
      totals.cost_usd = totals.cost_usd.value_or(0.0) + cost->get<double>();
  }
  return totals;
}

}  // namespace kavri::provider::mapping
