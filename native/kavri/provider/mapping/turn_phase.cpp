/*
 * Builds the row for the open turn's current phase and remembers on the mapper what it last
 * reported, so that a repeat gives no row.
 */
#include "kavri/provider/mapping/turn_phase.hpp"

#include "kavri/core/time/time.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"

namespace kavri::provider::mapping {

std::optional<contracts::InternalCommand> set_turn_phase(ProviderMapper& mapper, std::string_view phase,
                                                         std::string_view label, std::optional<std::string> detail) {
  if (!mapper.open_turn) return std::nullopt;
  const contracts::TurnId& turn = mapper.open_turn->turn_id;
  std::optional<contracts::EventId> id;
  if (mapper.phase && mapper.phase->turn_id == turn) {
    if (mapper.phase->phase == phase && mapper.phase->detail == detail) return std::nullopt;
    // The turn's later phases reuse the id of its first one; a new turn gets a new id.
    id = mapper.phase->activity_id;
  } else {
    id = new_event_id();
  }
  // The record is what the next call compares with. It copies the id and the detail, which are
  // moved from further down, so it must come first.
  mapper.phase = PhaseRecord{*id, turn, std::string(phase), detail};
  Json payload = Json::object();
  payload["phase"] = phase;
  payload["label"] = label;
  if (detail) payload["detail"] = std::move(*detail);
  else payload["detail"] = nullptr;
  payload["since"] = core::now_iso();
  return append_activity(mapper, std::move(*id), contracts::OrchestrationThreadActivityTone::Info, "turn.phase",
                         std::string(label), std::move(payload));
}

}  // namespace kavri::provider::mapping
