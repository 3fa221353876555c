/*
 * Reads single values in pairs: the JSON-text function hands the work to the reader, while the
 * buffered one checks the held type and builds the message itself. The optional forms wrap their
 * plain counterparts, so null is settled before the plain reader runs. Record decoders reach these
 * functions through the read_* overloads.
 */
#include "kavri/contracts/decode/values.hpp"

#include <nlohmann/json.hpp>

#include "kavri/contracts/json/content.hpp"

namespace kavri::contracts {

Decoded<std::string> decode_string_json(JsonReader& r) { return r.read_string(); }

Decoded<std::string> decode_string_content(const Content& v) {
  if (!v.is_string()) return decode_fail(invalid_type(describe_content(v), "a string"));
  return v.get<std::string>();
}

Decoded<std::string> read_text(Content& v) {
  if (!v.is_string()) return decode_fail(invalid_type(describe_content(v), "a string"));
  // Leaves the caller's string moved from, so a value can be read this way once; a type mismatch
  // returns earlier and changes nothing.
  return std::move(v.get_ref<std::string&>());
}

Decoded<std::optional<std::string>> decode_optional_string_json(JsonReader& r) {
  return nullable_json(r, decode_string_json);
}

Decoded<std::optional<std::string>> decode_optional_string_content(const Content& v) {
  return nullable_content(v, decode_string_content);
}

Decoded<bool> decode_bool_json(JsonReader& r) { return r.read_bool(); }

Decoded<bool> decode_bool_content(const Content& v) {
  if (!v.is_boolean()) return decode_fail(invalid_type(describe_content(v), "a boolean"));
  return v.get<bool>();
}

Decoded<std::optional<bool>> decode_optional_bool_json(JsonReader& r) { return nullable_json(r, decode_bool_json); }

Decoded<std::optional<bool>> decode_optional_bool_content(const Content& v) {
  return nullable_content(v, decode_bool_content);
}

Decoded<std::uint64_t> decode_u64_json(JsonReader& r) { return r.read_u64(); }

Decoded<std::uint64_t> decode_u64_content(const Content& v) {
  // Must come first: is_number_integer is true for unsigned numbers too, and one above
  // 9223372036854775807 would turn negative as an int64.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return decode_fail(invalid_value(Unexpected::of_signed(i), "u64"));
  }
  // Floating-point numbers end here as well, so 2.0 is refused although it is whole.
  return decode_fail(invalid_type(describe_content(v), "u64"));
}

Decoded<std::optional<std::uint64_t>> decode_optional_u64_json(JsonReader& r) {
  return nullable_json(r, decode_u64_json);
}

Decoded<std::optional<std::uint64_t>> decode_optional_u64_content(const Content& v) {
  return nullable_content(v, decode_u64_content);
}

Decoded<std::size_t> decode_variant_json(JsonReader& r, const std::string_view* names, std::size_t count) {
  return r.read_variant(names, count);
}

Decoded<std::size_t> decode_variant_content(const Content& v, const std::string_view* names, std::size_t count) {
  auto match = [&](std::string_view name) -> Decoded<std::size_t> {
    for (std::size_t i = 0; i < count; ++i)
      if (names[i] == name) return i;
    return decode_fail(unknown_variant_list(name, names, count));
  };
  if (v.is_string()) return match(v.get_ref<const std::string&>());
  if (v.is_object()) {
    // Refuses `{}` as well as an object with two or more members.
    if (v.size() != 1) return decode_fail(invalid_value(Unexpected::map(), "map with a single key"));
    auto it = v.begin();
    auto index = match(it.key());
    // The name is judged before its value, so an unknown name holding 5 is reported as an unknown
    // variant, not as a wrong type.
    if (!index) return index;
    const Content& unit = it.value();
    if (unit.is_null() || (unit.is_object() && unit.empty())) return index;
    return decode_fail(invalid_type(describe_content(unit), "unit"));
  }
  return decode_fail(invalid_type(describe_content(v), "string or map"));
}

}  // namespace kavri::contracts
