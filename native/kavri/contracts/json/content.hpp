// The buffered form of a JSON value (a parsed value held in memory, objects with one entry per key
// in byte order) and how messages name it.
#pragma once

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"

namespace kavri::contracts {

// "null", "boolean `true`", "integer `7`", "floating point `1.5`", "string \"x\"", "sequence", "map".
// A string's text is viewed, so the value must outlive the description.
Unexpected describe_content(const Content& value);

// Parses a whole JSON text into a buffered value with the reader's rules and messages.
Decoded<Content> parse_content(std::string_view text);

}  // namespace kavri::contracts
