// Free JSON inside stored records (activity payloads, user-input answers, legacy option objects): read
// from JSON text or a buffered value, written back as compact text with object members in key order, and
// the small field writers of the stored payload text writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/json_value.hpp"

namespace kavri::contracts {

// Any JSON value (integers unsigned or negative when they fit, else floating point; -0 is floating
// point; a repeated key keeps its last value).
Decoded<JsonValue> decode_json_value_json(JsonReader& r);
JsonValue decode_json_value_content(const Content& v);
// A JSON object ("invalid type: ..., expected a map" for anything else, null included).
Decoded<JsonObjectMap> decode_json_map_json(JsonReader& r);
Decoded<JsonObjectMap> decode_json_map_content(const Content& v);

// Compact text: no white space, members in key order, floats in shortest round-trip form.
void write_json_value(const JsonValue& value, std::string& out);
void write_json_value(const Content& value, std::string& out);
std::vector<JsonValue> clone_json_values(const std::vector<JsonValue>& values);

// One member of an object being written: a comma unless first, the key, `:`, then the value.
void write_json_map_entry(std::string& out, bool first, std::string_view key, const JsonValue& value);
void write_optional_string_json(std::string& out, bool first, std::string_view key,
                                const std::optional<std::string>& value);  // null when none
void write_auto_open_preview_field(std::string& out, bool first, std::string_view key, bool value);

// Records read in object or array form whose free `payload` and `sequence` need these readers.
inline Decoded<JsonValue> read_json_value(JsonReader& r) { return decode_json_value_json(r); }
inline Decoded<JsonValue> read_json_value(const Content& v) { return decode_json_value_content(v); }

}  // namespace kavri::contracts
