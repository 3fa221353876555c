// Regular expressions for the tests, compiled once in the support library: std::regex's compiler and matcher took
// about 4 s of processor time in every test batch that used them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::support::testing {

// Whether the whole of `text` matches the ECMAScript regular expression `pattern` (std::regex_match).
bool full_match(std::string_view text, std::string_view pattern);

// The first match of `pattern` in `text` (std::regex_search): the whole match, then each group; nullopt when none.
std::optional<std::vector<std::string>> first_match(std::string_view text, std::string_view pattern);

}  // namespace kavri::support::testing
