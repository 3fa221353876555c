/*
 * Fills an EventEnvelope from a stored row field by field and returns at the first check that
 * fails, so a partly filled envelope does not reach the caller. Type and payload are joined into
 * one JSON text for the event decoder, and both that text and the metadata go through the same
 * decode-and-repair helper. Failures are kept as parts in ConvertError and become text only in
 * to_string.
 */
#include "kavri/legacy/convert.hpp"

#include <cstddef>
#include <utility>

#include "kavri/contracts/surrogate_repair.hpp"
#include "kavri/legacy/events.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::legacy {

namespace {

using contracts::Decoded;
using contracts::EventEnvelope;
using Converted = std::expected<EventEnvelope, ConvertError>;

// Event type and source stay empty, since to_string reads neither of them for this kind.
std::unexpected<ConvertError> invalid(std::int64_t sequence, std::string message) {
  return std::unexpected(ConvertError{ConvertError::Kind::Invalid, sequence, {}, {}, std::move(message)});
}

// Decodes `text`; when that fails and the text holds unpaired surrogate escapes, decodes the repaired copy.
// The error reported is always the first one: it points into the text as stored.
template <class T, class F>
Decoded<T> decode_repairing(std::string_view text, F&& decode) {
  auto first = decode(text);
  // The scan for surrogates runs only after a failed decode, so a row that decodes at once costs
  // one pass and no copy.
  if (first || !contracts::has_lone_surrogates(text)) return first;
  const auto repaired = contracts::repair_lone_surrogates(std::string(text));
  if (auto second = decode(repaired)) return second;
  return first;
}

// The first code point of `text` at `i` and its length; an invalid sequence gives U+FFFD over one byte.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  // The length test also guards the reads of text[i + k] below. Only one byte is given up, so the
  // next byte is looked at afresh.
  if (len == 0 || i + len > text.size()) return {0xFFFD, 1};
  // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for lengths 2, 3 and 4. For E2 82
  // AC that is 2, then 0x82, then 0x20AC.
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  // Refuses longer spellings of small values: E0 80 AF would give 0x2F, below 0x800. Length 2
  // needs no test because lead bytes C0 and C1 were not given a length.
  const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
  return {c, len};
}

void append_hex(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  std::size_t n = 0;
  // The body runs at least once, so 0 still gives a digit. Digits come out lowest first and are
  // appended in reverse: 0x1B is stored as "b", "1" and written "1b". Eight places suffice for 32
  // bits.
  do {
    digits[n++] = kHex[c & 0xF];
    c >>= 4;
  } while (c != 0);
  while (n > 0) out += digits[--n];
}

template <class Id>
std::optional<Id> taken_as_stored(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Id::trusted(*text);  // blankness is checked by the caller
}

void compose_into(std::string& text, std::string_view event_type, std::string_view payload_json) {
  text.clear();
  // The fixed parts and the two quotes around the type take 22 characters, so 24 is enough unless
  // escapes lengthen the type.
  text.reserve(event_type.size() + payload_json.size() + 24);
  text += R"({"type":)";
  support::append_json_string(text, event_type);
  text += R"(,"payload":)";
  // Appended as it stands because it is JSON already; quoting it like the type would turn it into
  // a string. A malformed payload therefore shows up when the composed text is decoded.
  text += payload_json;
  text += '}';
}

}  // namespace

std::string ConvertError::to_string() const {
  const auto seq = std::to_string(sequence);
  switch (kind) {
    case Kind::Payload:
      return "event " + seq + " (" + event_type + "): " + source.message();
    case Kind::Metadata:
      return "event " + seq + ": metadata: " + source.message();
    // Leaves the switch for the return below, which prints the ready message.
    case Kind::Invalid:
      break;
  }
  return "event " + seq + ": " + message;
}

std::string legacy_compose_event_json(std::string_view event_type, std::string_view payload_json) {
  std::string text;
  compose_into(text, event_type, payload_json);
  return text;
}

std::string legacy_quote_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, len] = code_point_at(text, i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += "\\u{";
          append_hex(out, c);
          out += '}';
        } else if (c == 0xFFFD && len == 1) {
          out += "\xEF\xBF\xBD";
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::expected<EventEnvelope, ConvertError> convert_legacy_event(const LegacyEventRow& row) {
  using contracts::OrchestrationActorKind;
  using contracts::OrchestrationAggregateKind;
  const auto seq = row.sequence;

  EventEnvelope event;
  if (row.aggregate_kind == "project")
    event.aggregate_kind = OrchestrationAggregateKind::Project;
  else if (row.aggregate_kind == "thread")
    event.aggregate_kind = OrchestrationAggregateKind::Thread;
  else
    return invalid(seq, "unknown aggregate_kind " + legacy_quote_text(row.aggregate_kind));

  if (row.actor_kind == "client")
    event.actor_kind = OrchestrationActorKind::Client;
  else if (row.actor_kind == "server")
    event.actor_kind = OrchestrationActorKind::Server;
  else if (row.actor_kind == "provider")
    event.actor_kind = OrchestrationActorKind::Provider;
  else
    return invalid(seq, "unknown actor_kind " + legacy_quote_text(row.actor_kind));

  // One buffer per thread for the composed text: an import converts row after row without allocating it.
  thread_local std::string composed;
  // Overwrites the text of the previous row, so nothing may keep a view into the buffer beyond
  // this call.
  compose_into(composed, row.event_type, row.payload_json);
  auto body = decode_repairing<contracts::EventBody>(composed, legacy_decode_tagged_event_json);
  if (!body)
    return std::unexpected(ConvertError{ConvertError::Kind::Payload, seq, row.event_type, std::move(body).error(), {}});
  event.body = std::move(*body);

  auto metadata = decode_repairing<contracts::EventMetadata>(row.metadata_json, legacy_decode_event_metadata_json);
  if (!metadata)
    return std::unexpected(ConvertError{ConvertError::Kind::Metadata, seq, {}, std::move(metadata).error(), {}});
  event.metadata = std::move(*metadata);

  // Tested before the cast, which would turn -1 into 18446744073709551615. The error keeps the
  // signed number and reads "event -1: negative sequence".
  if (seq < 0) return invalid(seq, "negative sequence");
  event.sequence = static_cast<std::uint64_t>(seq);
  if (support::is_blank(row.event_id)) return invalid(seq, "event_id is empty");
  event.event_id = contracts::EventId::trusted(row.event_id);
  event.aggregate_id = row.stream_id;
  if (row.stream_version < 0) return invalid(seq, "negative stream_version");
  event.stream_version = static_cast<std::uint64_t>(row.stream_version);
  event.occurred_at = row.occurred_at;
  // An absent id is accepted and stays absent in the event; only one that is present but blank is
  // refused.
  if (row.command_id && support::is_blank(*row.command_id)) return invalid(seq, "command id is empty");
  event.command_id = taken_as_stored<contracts::CommandId>(row.command_id);
  if (row.causation_event_id && support::is_blank(*row.causation_event_id))
    return invalid(seq, "causation_event_id is empty");
  event.causation_event_id = taken_as_stored<contracts::EventId>(row.causation_event_id);
  if (row.correlation_id && support::is_blank(*row.correlation_id)) return invalid(seq, "command id is empty");
  event.correlation_id = taken_as_stored<contracts::CorrelationId>(row.correlation_id);
  return event;
}

}  // namespace kavri::legacy
