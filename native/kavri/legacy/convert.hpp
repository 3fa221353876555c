// One row of the earlier install's event log into an event of this system.
//
// `convert_legacy_event` checks the row's aggregate and actor kinds, decodes its type and payload as one
// tagged text (events.hpp) and its metadata text, and checks its numbers and identifiers, in that order; the
// first failure is the result, naming the event by its sequence. A text that fails and holds \u escapes of
// unpaired surrogates is repaired (U+FFFD in their place) and decoded once more; when that fails too, the
// first decode's error is the one reported. Identifiers are taken as stored, blanks around them included.
//
//   auto event = kavri::legacy::convert_legacy_event(row);
//   if (!event) log(event.error().to_string());   // "event 4: unknown aggregate_kind \"Thread\""
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/orchestration/events.hpp"

namespace kavri::legacy {

// A row of the earlier install's `orchestration_events` table, as read.
struct LegacyEventRow {
  std::int64_t sequence = 0;
  std::string event_id;
  std::string aggregate_kind;
  std::string stream_id;
  std::int64_t stream_version = 0;
  std::string event_type;
  std::string occurred_at;
  std::optional<std::string> command_id;
  std::optional<std::string> causation_event_id;
  std::optional<std::string> correlation_id;
  std::string actor_kind;
  std::string payload_json;
  std::string metadata_json;
};

struct ConvertError {
  enum class Kind : std::uint8_t {
    Payload,   // the type and payload did not decode: "event {sequence} ({event_type}): {source}"
    Metadata,  // the metadata did not decode: "event {sequence}: metadata: {source}"
    Invalid,   // a kind, number or identifier of the row: "event {sequence}: {message}"
  };
  Kind kind = Kind::Invalid;
  std::int64_t sequence = 0;
  std::string event_type;         // Payload
  contracts::DecodeError source;  // Payload, Metadata
  std::string message;            // Invalid

  std::string to_string() const;
  bool operator==(const ConvertError&) const = default;
};

std::expected<contracts::EventEnvelope, ConvertError> convert_legacy_event(const LegacyEventRow& row);

// The text the row's type and payload are decoded from: {"type":<type as a JSON string>,"payload":<payload>}.
std::string legacy_compose_event_json(std::string_view event_type, std::string_view payload_json);

// A text as a quoted literal in messages: `"`, `\` escaped, \t \r \n \0 by name, other control characters
// as \u{hex}.
std::string legacy_quote_text(std::string_view text);

}  // namespace kavri::legacy
