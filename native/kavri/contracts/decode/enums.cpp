/*
 * Finds an event type by comparing its name with the table of names; the JSON reader adds only
 * reading the string and locating the error.
 */
#include "kavri/contracts/decode/enums.hpp"

#include <utility>

#include "kavri/contracts/decode/values.hpp"

namespace kavri::contracts {

Decoded<OrchestrationEventType> match_event_type_variant(std::string_view name) {
  // The index becomes the enum value, so the name table must follow the order of the enumerators.
  for (std::size_t i = 0; i < kOrchestrationEventTypeNames.size(); ++i)
    if (kOrchestrationEventTypeNames[i] == name) return static_cast<OrchestrationEventType>(i);
  return decode_fail(unknown_variant(name, kOrchestrationEventTypeNames));
}

Decoded<OrchestrationEventType> decode_event_type_json(JsonReader& r) {
  auto name = r.read_string_view("variant identifier");
  if (!name) return std::unexpected(name.error());
  auto type = match_event_type_variant(*name);
  if (!type) return std::unexpected(r.locate(std::move(type).error()));  // just after the name
  return type;
}

}  // namespace kavri::contracts
