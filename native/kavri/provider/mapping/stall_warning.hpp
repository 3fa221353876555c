// The warning shown while an open turn hears nothing from the CLI: one "runtime.warning" row per turn,
// updated with the growing silence, and the working phase "stalled".
#pragma once

#include <cstdint>

#include "kavri/provider/mapping/provider_mapper.hpp"

namespace kavri::provider::mapping {

// Nothing while no turn is open.
Commands map_stall_warning(ProviderMapper& mapper, std::uint64_t minutes);

}  // namespace kavri::provider::mapping
