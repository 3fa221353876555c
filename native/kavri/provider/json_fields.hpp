// Readers of JSON fields that the agent output mappings share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/json.hpp"

namespace kavri::provider {

// The key's text trimmed of Unicode white space, when `value` is an object holding a non-blank text there.
std::optional<std::string> get_trimmed_str(const support::Json& value, std::string_view key);

// The text elements of the array, as written (empty texts included); nothing else.
std::vector<std::string> collect_json_strings(const support::Json* array);

// The trimmed non-blank `path` texts of the object elements, in order.
std::vector<std::string> collect_json_paths(const std::vector<support::Json>& values);

}  // namespace kavri::provider
