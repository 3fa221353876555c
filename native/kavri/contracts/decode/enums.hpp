// Decoders of event type names: exact names only (no other case, no trimming). The closed vocabularies
// inside records are read by their records' descriptions (json/record_codec.hpp), from `enum_names`.
#pragma once

#include <string_view>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/events.hpp"

namespace kavri::contracts {

// The event type named exactly `name`; otherwise "unknown variant `x`, expected one of" the 33 types, without
// a position. The one matcher of event type names: the reader below and the store's payload reader use it.
Decoded<OrchestrationEventType> match_event_type_variant(std::string_view name);

// An event type given as a JSON string: "unknown variant `x`, expected one of" the 33 types, or
// "invalid type: ..., expected variant identifier" for any other value.
Decoded<OrchestrationEventType> decode_event_type_json(JsonReader& r);

}  // namespace kavri::contracts
