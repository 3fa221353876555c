/*
 * Reads free JSON values and objects, either from a reader or from a value already parsed. Both
 * map readers end in the same conversion, so they differ only in how they report errors.
 */
#include "kavri/contracts/decode/json_values.hpp"

#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {

// The value is checked now and kept as its text; the tree is built when something asks for it.
Decoded<JsonValue> decode_json_value_json(JsonReader& r) {
  // Null is settled first and gives a default JsonValue; any other value is kept as text.
  auto is_null = r.read_null_if_present();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) return JsonValue();
  auto text = r.skip_value_text();
  if (!text) return std::unexpected(std::move(text).error());
  return copy_json_value_from_text(*text);
}

JsonValue decode_json_value_content(const Content& v) { return make_json_value(v); }

Decoded<JsonObjectMap> decode_json_map_json(JsonReader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  // Checked before the kind, so that text ending here is reported as such and not as a wrong type.
  if (*kind == JsonKind::End) return std::unexpected(r.error_next("EOF while parsing a value"));
  if (*kind != JsonKind::Object) return std::unexpected(r.invalid_type_here("a map"));
  auto v = r.read_content();
  if (!v) return std::unexpected(std::move(v).error());
  return make_json_object_map(*v);
}

Decoded<JsonObjectMap> decode_json_map_content(const Content& v) {
  if (!v.is_object()) return decode_fail(invalid_type(describe_content(v), "a map"));
  return make_json_object_map(v);
}

}  // namespace kavri::contracts
