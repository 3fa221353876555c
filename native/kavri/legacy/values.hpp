// The value readers of the held path of the legacy records: texts, booleans, unsigned integers, names of
// closed lists, identifiers, JSON values and maps read from a held value (held.hpp), with the messages of
// the text path's JSON reader. Together with the walker hooks of held.hpp they make a held value a source of
// the record codec (contracts/json/record_codec.hpp), so each record is read from its one description on
// both paths: `contracts::read_as<OrchestrationSession>(held)`. Found by argument-dependent lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/field_spec.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/legacy/held.hpp"

namespace kavri::legacy {

// The record walker over a held value: the same walker as the store's buffered path, members in document
// order with repeated keys kept.
template <class F>
DecodeStatus decode_record(const Held& v, const contracts::RecordSpec& spec, F&& field) {
  return contracts::decode_held_record(v, spec, field);
}

// Gives true for unit (JSON null); anything else is left to the value's reader.
inline Decoded<bool> take_null(const Held& v) { return v.is_unit(); }

Decoded<std::string> read_text(const Held& v);
Decoded<std::optional<std::string>> read_optional_text(const Held& v);
Decoded<bool> read_bool(const Held& v);
Decoded<std::optional<bool>> read_optional_bool(const Held& v);
// An integer from 0 to 18446744073709551615: a negative one is "invalid value: integer `-3`, expected u64",
// a floating-point one (fraction, exponent, -0, beyond the range) "invalid type: floating point ...".
Decoded<std::uint64_t> read_u64(const Held& v);
Decoded<std::optional<std::uint64_t>> read_optional_u64(const Held& v);

// A name of a closed list: a string, or an object with exactly one member whose name is the name and whose
// value is null or an empty object. The name is matched before the member's value is looked at.
Decoded<std::size_t> decode_variant_content(const Held& v, const std::string_view* names, std::size_t count);

template <class E, class Names>
Decoded<E> read_enum(const Held& v, const Names& names) {
  auto i = decode_variant_content(v, std::data(names), std::size(names));
  if (!i) return std::unexpected(i.error());
  return static_cast<E>(*i);
}

template <class Id>
Decoded<Id> read_id(const Held& v) {
  auto s = read_text(v);
  if (!s) return std::unexpected(s.error());
  return contracts::to_identifier<Id>(std::move(*s));
}

inline Decoded<contracts::JsonValue> read_json_value(const Held& v) { return to_json_value(v); }
// A JSON object as a map ("invalid type: ..., expected a map" for anything else); later repeated keys win.
Decoded<contracts::JsonObjectMap> decode_json_map_content(const Held& v);

}  // namespace kavri::legacy
