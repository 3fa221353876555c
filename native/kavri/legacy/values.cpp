/*
 * Reads held values into plain strings, booleans, unsigned numbers, enum positions and JSON maps,
 * failing with an error that describes what was found and what was expected. The optional readers
 * test for null first and then hand over to their strict partners, which refuse it.
 */
#include "kavri/legacy/values.hpp"

#include "kavri/contracts/json/error.hpp"

namespace kavri::legacy {

using contracts::decode_fail;
using contracts::invalid_type;
using contracts::invalid_value;
using contracts::Unexpected;

Decoded<std::string> read_text(const Held& v) {
  if (!v.is_text()) return decode_fail(invalid_type(describe_content(v), "a string"));
  return v.text();
}

Decoded<std::optional<std::string>> read_optional_text(const Held& v) {
  if (v.is_unit()) return std::optional<std::string>();
  auto s = read_text(v);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

Decoded<bool> read_bool(const Held& v) {
  if (v.kind() != Held::Kind::Bool) return decode_fail(invalid_type(describe_content(v), "a boolean"));
  return v.boolean();
}

Decoded<std::optional<bool>> read_optional_bool(const Held& v) {
  if (v.is_unit()) return std::optional<bool>();
  auto b = read_bool(v);
  if (!b) return std::unexpected(b.error());
  return std::optional<bool>(*b);
}

// A Signed number has the right type but a value that does not fit, so it is an invalid value; a
// string or null is an invalid type.
Decoded<std::uint64_t> read_u64(const Held& v) {
  if (v.kind() == Held::Kind::Unsigned) return v.unsigned_value();
  if (v.kind() == Held::Kind::Signed) return decode_fail(invalid_value(describe_content(v), "u64"));
  return decode_fail(invalid_type(describe_content(v), "u64"));
}

Decoded<std::optional<std::uint64_t>> read_optional_u64(const Held& v) {
  if (v.is_unit()) return std::optional<std::uint64_t>();
  auto n = read_u64(v);
  if (!n) return std::unexpected(n.error());
  return std::optional<std::uint64_t>(*n);
}

// Gives the position in `names`, which must hold `count` entries. With names "a" and "b", the
// values "b", {"b":null} and {"b":{}} all give 1, while {"b":3} fails as not a unit.
Decoded<std::size_t> decode_variant_content(const Held& v, const std::string_view* names, std::size_t count) {
  auto match = [&](std::string_view name) -> Decoded<std::size_t> {
    for (std::size_t i = 0; i < count; ++i)
      if (names[i] == name) return i;
    return decode_fail(contracts::unknown_variant_list(name, names, count));
  };
  if (v.is_text()) return match(v.text());
  if (v.is_object()) {
    // An empty object is refused too, and so is a key given twice, since held members keep
    // repeats.
    if (v.members().size() != 1) return decode_fail(invalid_value(Unexpected::map(), "map with a single key"));
    const auto& member = v.members().front();
    // The name is matched before the value is looked at, so an unknown name is the error reported
    // even when its value is also wrong.
    auto index = match(member.key);
    if (!index) return index;
    const Held& unit = member.value;
    if (unit.is_unit() || (unit.is_object() && unit.members().empty())) return index;
    return decode_fail(invalid_type(describe_content(unit), "unit"));
  }
  return decode_fail(invalid_type(describe_content(v), "string or map"));
}

Decoded<contracts::JsonObjectMap> decode_json_map_content(const Held& v) {
  if (!v.is_object()) return decode_fail(invalid_type(describe_content(v), "a map"));
  contracts::JsonObjectMap out;
  // Assigning lets the later of a repeated key win: {"a":1,"a":2} gives 2, where a plain insert
  // would keep 1.
  for (const auto& m : v.members()) out.insert_or_assign(m.key, to_json_value(m.value));
  return out;
}

}  // namespace kavri::legacy
