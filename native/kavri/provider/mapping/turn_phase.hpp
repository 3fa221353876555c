// What the agent is doing right now in the open turn, kept as one "turn.phase" row per turn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"

namespace kavri::provider::mapping {

// The row {phase, label, detail, since = now} under the turn's one phase id; nothing without an open turn or
// when phase and detail are unchanged (a new label alone is not reported).
std::optional<contracts::InternalCommand> set_turn_phase(ProviderMapper& mapper, std::string_view phase,
                                                         std::string_view label, std::optional<std::string> detail);

}  // namespace kavri::provider::mapping
