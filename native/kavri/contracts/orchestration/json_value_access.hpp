// Reading and building the JSON held by a `JsonValue`, as a byte-ordered `support::Json`. Include only where
// the JSON itself is needed: this header pulls in nlohmann.
#pragma once

#include <utility>

#include "kavri/contracts/orchestration/json_value.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts {

struct JsonValue::Impl {
  support::Json value;
};

// The held value; JSON null for an empty holder.
const support::Json& json_of(const JsonValue& v) noexcept;

// Wraps a value; null is held without an allocation.
JsonValue make_json_value(support::Json value);

// An object map from a JSON object (other values give an empty map), and back.
JsonObjectMap make_json_object_map(const support::Json& object);
support::Json json_of(const JsonObjectMap& map);

}  // namespace kavri::contracts
