/*
 * Compiles the pattern on each call, so a malformed one throws std::regex_error, and returns
 * matches as owned strings that don't point into the caller's text.
 */
#include "kavri/support/testing/patterns.hpp"

#include <regex>

namespace kavri::support::testing {

bool full_match(std::string_view text, std::string_view pattern) {
  return std::regex_match(text.begin(), text.end(), std::regex(pattern.begin(), pattern.end()));
}

std::optional<std::vector<std::string>> first_match(std::string_view text, std::string_view pattern) {
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(text.begin(), text.end(), match, std::regex(pattern.begin(), pattern.end()))) return std::nullopt;
  std::vector<std::string> groups;
  // A group that took no part becomes an empty string, which keeps indexes aligned.
  for (const auto& group : match) groups.push_back(group.str());
  return groups;
}

}  // namespace kavri::support::testing
