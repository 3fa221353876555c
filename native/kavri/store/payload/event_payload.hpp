// The stored form of event payloads: each row of the event log keeps its event's type name and its
// payload as one compact JSON object, and reading the log turns the two back into an `EventBody`.
//
// Writing (`encode_event_payload`, `event_body_to_json`): no white space, members in declaration order,
// optional members left out or written as null as each record says, strings escaped only where JSON
// requires (quote, backslash, controls; '/', U+007F and non-ASCII stay as UTF-8), free JSON values
// (activity payloads, answers) with object members in key order. The text never fails to build.
//
// Reading: the store hands the two columns to `decode_stored_event_body`, which reads them as the event
// text `{"type":<type>,"payload":<payload>}` that `decode_event_text` reads, and error positions refer
// to that text. A payload is accepted as an object (keys in any order, unknown keys skipped,
// repeated keys refused) or as an array of the fields in declaration order. Errors are one message in
// the JSON reader's wording with " at line L column C" appended; the caller adds its own prefix.
//
//   auto stored = kavri::store::event_body_to_json(event.body);   // {type, payload}
//   auto body = kavri::store::decode_stored_event_body(stored.type, stored.payload);
#pragma once

#include <cstdint>

#include <string>
#include <string_view>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/events.hpp"

namespace kavri::store {

// The two stored columns of an event body.
struct StoredEventBody {
  std::string type;     // event_type
  std::string payload;  // payload_json
  bool operator==(const StoredEventBody&) const = default;
};

// "thread.message-sent" and the other 32 names.
std::string_view event_type_name(const contracts::EventBody& body);
// The payload object alone: no "type" member and no wrapper.
std::string encode_event_payload(const contracts::EventBody& body);
StoredEventBody event_body_to_json(const contracts::EventBody& body);

// The type of an exact type name; otherwise "unknown variant `x`, expected one of ..." listing all 33.
contracts::Decoded<contracts::OrchestrationEventType> match_event_type(std::string_view name);

// Reads the payload of `type` from the reader standing before the payload value, leaving it just after
// the value.
contracts::Decoded<contracts::EventBody> decode_event_body_json(contracts::OrchestrationEventType type,
                                                                contracts::JsonReader& reader);
// The same from a payload already held in memory (an event text whose payload came before its type).
// Differs from the text road only where a held array has elements left over: "invalid length N,
// expected K elements in sequence" instead of "trailing characters"; no position of its own.
contracts::Decoded<contracts::EventBody> decode_event_body_content(contracts::OrchestrationEventType type,
                                                                   contracts::Content payload);

// Reads a whole event text: an object with "type" and "payload" in either order (other keys skipped),
// or the array [type, payload].
contracts::Decoded<contracts::EventBody> decode_event_text(std::string_view text);
// Whether the payload's text is already known to be valid UTF-8, as the store's column reads check it.
enum class StoredText : std::uint8_t { Unchecked, Utf8Checked };
// Reads the stored columns as the event text they compose would read.
contracts::Decoded<contracts::EventBody> decode_stored_event_body(std::string_view type, std::string_view payload,
                                                                  StoredText text = StoredText::Unchecked);

}  // namespace kavri::store
