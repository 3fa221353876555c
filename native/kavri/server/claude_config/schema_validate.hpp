// Checking one Claude setting against the settings schema before the file is written: a small interpreter
// of the JSON Schema keywords the settings schema uses ($ref to local definitions, anyOf, oneOf, const, type,
// enum, items, maxItems, properties, additionalProperties; every other keyword is ignored). It reports the
// first violation as one line that starts with the value's path ("permissions.allow[2]: ...").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

// The schema may come from the network: the walk accepts the value where it would go deeper than this, and
// where a reference is met again for the same value while it is being resolved, so a cyclic or hostile
// schema cannot exhaust the stack.
inline constexpr std::size_t kSchemaWalkDepthLimit = 64;

// Nothing when `value` satisfies `schema` (references resolved in `root`), else the first violation.
std::optional<std::string> validate_setting_value(const support::Json& root, const support::Json& schema,
                                                  const support::Json& value, std::string_view path);

// "null", "boolean", "integer" (a number held as an integer: 1.0 is not), "number", "string", "array",
// "object"; any other name matches every value.
bool schema_type_matches(const support::Json& value, std::string_view type);

// JSON equality as the schema's const and enum use it: numbers are equal only in the same form (1 and 1.0
// differ); objects by their keys and values.
bool json_values_equal(const support::Json& a, const support::Json& b);

}  // namespace kavri::server::claude_config
