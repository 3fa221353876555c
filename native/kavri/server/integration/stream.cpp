#include "kavri/server/integration/stream.hpp"

#include <cmath>
#include <variant>

#include "kavri/core/time/time.hpp"
#include "kavri/server/integration/summary.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {
namespace {
namespace stream_detail {

// Halves away from zero, to six decimal places.
double round_micro(double value) { return std::round(value * 1'000'000.0) / 1'000'000.0; }

Json project_item(std::string_view type, const contracts::OrchestrationEvent& event) {
  Json item = Json::object();
  item["type"] = std::string(type);
  item["cursor"] = event.sequence;
  item["at"] = event.occurred_at;
  item["projectId"] = event.aggregate_id;
  return item;
}

std::optional<std::string_view> option_text(std::span<const contracts::ProviderOptionSelection> options,
                                            std::string_view id) {
  for (const auto& option : options) {
    if (option.id != id) continue;
    const auto* text = std::get_if<std::string>(&option.value);
    if (text == nullptr || support::is_blank(*text)) return std::nullopt;
    return support::trim_unicode_white_space(*text);
  }
  return std::nullopt;
}

Json object_or_null(const std::optional<Json>& value) { return value ? *value : Json(nullptr); }

}  // namespace stream_detail
}  // namespace

Json build_stream_marker(std::string_view type, std::uint64_t cursor, std::optional<std::string_view> reason) {
  Json marker = Json::object();
  marker["type"] = std::string(type);
  marker["cursor"] = cursor;
  marker["at"] = core::now_iso();
  if (reason) marker["reason"] = std::string(*reason);
  return marker;
}

std::optional<Json> map_project_event(const contracts::OrchestrationEvent& event) {
  using stream_detail::project_item;
  if (const auto* created = std::get_if<contracts::ProjectCreated>(&event.body)) {
    Json item = project_item("project.created", event);
    item["title"] = created->title;
    item["path"] = created->workspace_root;
    const auto& selection = created->default_model_selection;
    item["defaultModel"] = selection ? Json(selection->model) : Json(nullptr);
    std::optional<std::string> effort;
    if (selection && selection->options) effort = model_selection_effort(*selection->options);
    item["defaultEffort"] = effort ? Json(*effort) : Json(nullptr);
    return item;
  }
  if (const auto* updated = std::get_if<contracts::ProjectMetaUpdated>(&event.body)) {
    if (!updated->title) return std::nullopt;
    Json item = project_item("project.renamed", event);
    item["title"] = *updated->title;
    return item;
  }
  if (std::holds_alternative<contracts::ProjectDeleted>(event.body)) return project_item("project.removed", event);
  return std::nullopt;
}

std::optional<std::string> model_selection_effort(std::span<const contracts::ProviderOptionSelection> options) {
  auto candidate = stream_detail::option_text(options, "effort");
  if (!candidate) candidate = stream_detail::option_text(options, "reasoningEffort");
  if (!candidate) return std::nullopt;
  std::string effort = support::ascii_lower(*candidate);
  if (effort == "ultracode") return "xhigh";
  if (effort == "ultrathink") return std::nullopt;
  return effort;
}

std::optional<double> turn_cost_delta(UsageTotals& totals, const TurnState& turn) {
  if (!turn.usage) return std::nullopt;
  const Json& cost = json_member(*turn.usage, "costUsd");
  if (!cost.is_number()) return std::nullopt;
  const double now = cost.get<double>();
  const double previous = totals.last_cumulative_cost;
  totals.last_cumulative_cost = now;
  return stream_detail::round_micro(now < previous ? now : now - previous);
}

void add_turn_to_totals(UsageTotals& totals, const TurnState& turn, std::optional<double> delta) {
  ++totals.turns;
  if (turn.usage && turn.usage->is_object()) {
    totals.input_tokens += json_non_negative_integer(json_member(*turn.usage, "inputTokens")).value_or(0);
    totals.output_tokens += json_non_negative_integer(json_member(*turn.usage, "outputTokens")).value_or(0);
  }
  if (delta) totals.cost_usd += *delta;
}

Json update_turn_usage(const TurnState& turn, const TurnEnd& end, const UsageTotals& totals) {
  Json summary = Json::object();
  summary["outcome"] = std::string(end.outcome);
  summary["error"] = end.error ? Json(std::string(*end.error)) : Json(nullptr);

  const Json usage = stream_detail::object_or_null(turn.usage);
  Json duration = nullptr;
  if (const auto ms = json_non_negative_integer(json_member(usage, "durationMs"))) duration = *ms;
  else if (turn.started_at_ms && end.completed_at_ms && *end.completed_at_ms >= *turn.started_at_ms)
    duration = *end.completed_at_ms - *turn.started_at_ms;
  summary["durationMs"] = std::move(duration);

  if (turn.usage) {
    summary["tokens"] = Json{{"input", json_non_negative_integer(json_member(usage, "inputTokens")).value_or(0)},
                             {"output", json_non_negative_integer(json_member(usage, "outputTokens")).value_or(0)}};
  } else {
    summary["tokens"] = nullptr;
  }
  summary["costUsd"] = end.cost_usd && std::isfinite(*end.cost_usd) ? Json(*end.cost_usd) : Json(nullptr);

  const Json context = stream_detail::object_or_null(turn.context_window);
  if (const auto used = json_non_negative_integer(json_member(context, "usedTokens"))) {
    Json window = Json::object();
    window["usedTokens"] = *used;
    const auto max = json_non_negative_integer(json_member(context, "maxTokens"));
    if (max && *max != 0) {
      window["maxTokens"] = *max;
      window["percent"] = std::round(static_cast<double>(*used) * 1000.0 / static_cast<double>(*max)) / 10.0;
    } else {
      window["maxTokens"] = nullptr;
      window["percent"] = nullptr;
    }
    summary["context"] = std::move(window);
  } else {
    summary["context"] = nullptr;
  }
  summary["model"] = turn.model ? Json(*turn.model) : Json(nullptr);
  summary["effort"] = turn.effort ? Json(*turn.effort) : Json(nullptr);

  const double cost = stream_detail::round_micro(totals.cost_usd);
  summary["totals"] = Json{{"turns", totals.turns},
                           {"tokens", Json{{"input", totals.input_tokens}, {"output", totals.output_tokens}}},
                           {"costUsd", std::isfinite(cost) ? Json(cost) : Json(nullptr)}};
  return summary;
}

}  // namespace kavri::server::integration
