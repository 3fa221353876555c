// The lenient reading of the pool server's answers: a text counts when it is a string that is not blank
// (used trimmed), numbers are doubles, booleans are booleans, and a member of another type counts as missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server::qlix {

// The member's trimmed text, when `object` is an object and the member a non-blank string.
std::optional<std::string> present_text(const support::Json& object, std::string_view key);
std::optional<double> number_member(const support::Json& object, std::string_view key);
std::optional<bool> bool_member(const support::Json& object, std::string_view key);
// The member when `object` is an object and the member an object (or an array for array_member).
const support::Json* object_member(const support::Json& object, std::string_view key);
const support::Json* array_member(const support::Json& object, std::string_view key);
// A JSON integer (no fraction or exponent) that is not negative.
std::optional<std::uint64_t> non_negative_integer(const support::Json& value);

// A double or null.
support::Json number_or_null(const std::optional<double>& value);
support::Json text_or_null(const std::optional<std::string>& value);

}  // namespace kavri::server::qlix
