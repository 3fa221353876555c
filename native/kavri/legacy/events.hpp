// Events of the earlier install: the tagged event text (the type and the payload as one JSON value) and the
// metadata text of an event row, read into the current contracts::EventBody and contracts::EventMetadata.
//
// The tagged text is an object with "type" and "payload" in either order (other members stepped over) or the
// array [type, payload]. With the type first, the payload is read straight from the text by its record's
// description (contracts/encode/stored_fields.hpp); with the payload first it is held (held.hpp) and read
// from the held value once the type is known. Model selections and attachments inside payloads are read by
// this component's own readers (options.hpp, attachments.hpp). Every error leaving the two text decoders
// carries its position.
//
//   auto body = kavri::legacy::legacy_decode_tagged_event_json(R"({"type":"thread.deleted","payload":{...}})");
//   auto metadata = kavri::legacy::legacy_decode_event_metadata_json(R"({"adapterKey":"a"})");
#pragma once

#include <string_view>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/legacy/held.hpp"

namespace kavri::legacy {

// The payload record of `type`, from the reader standing before the payload value (left just after it).
Decoded<contracts::EventBody> legacy_decode_event_body_json(contracts::OrchestrationEventType type, JsonReader& r);
// The same from a held payload; errors without a position. A held array longer than its record is
// "invalid length M, expected N elements in sequence".
Decoded<contracts::EventBody> legacy_decode_event_body_content(contracts::OrchestrationEventType type,
                                                               const Held& payload);

// A whole tagged event text; only white space may follow the value.
Decoded<contracts::EventBody> legacy_decode_tagged_event_json(std::string_view text);

// A whole metadata text: an object whose five known members are optional texts (null is none; the two
// identifiers must not be blank) and whose other members are kept in `extra`, by key, the later of a
// repeated key winning. Kept members count against the nesting budget.
Decoded<contracts::EventMetadata> legacy_decode_event_metadata_json(std::string_view text);

}  // namespace kavri::legacy
