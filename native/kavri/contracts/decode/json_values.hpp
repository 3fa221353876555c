// Free JSON inside stored records (activity payloads, user-input answers, legacy option objects), read from
// JSON text or a buffered value. Writers write it as compact text with object members in key order
// (json/writers.hpp).
#pragma once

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

// Records read in object or array form whose free `payload` and `sequence` need these readers.
inline Decoded<JsonValue> read_json_value(JsonReader& r) { return decode_json_value_json(r); }
inline Decoded<JsonValue> read_json_value(const Content& v) { return decode_json_value_content(v); }

}  // namespace kavri::contracts
