// Find in files: git's grep over a folder (its no-index mode outside work trees), its line output turned
// into matches with highlight ranges. Blocking: one git process per call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::workspace {

inline constexpr std::uint64_t kContentMatchLimit = 500;

struct ContentSearch {
  std::string cwd;
  std::string query;  // non-blank, used untrimmed
  std::uint64_t limit = 200;
  bool case_sensitive = false;
  bool whole_word = false;
  bool use_regex = false;
};

// The extended regular expression git is given: the query as is with `use_regex`, else with every one
// of \.^$|?*+()[]{} escaped; wrapped in \b with `whole_word`.
std::string content_search_pattern(std::string_view query, bool use_regex, bool whole_word);

// The plain text a pattern stands for (escapes undone, \b...\b markers dropped), or nothing when it holds
// an operator or another escape: only then are exact occurrences highlighted.
std::optional<std::string> pattern_literal(std::string_view pattern);

// [start, end) byte ranges of every non-overlapping occurrence of `literal` in `line` (both lower-cased
// unless case-sensitive), or the whole line without a literal.
std::vector<std::pair<std::size_t, std::size_t>> match_ranges(std::string_view line,
                                                              const std::optional<std::string>& literal,
                                                              bool case_sensitive);

// {matches: [{lineContent, lineNumber, matchRanges: [{end, start}], path}], truncated} with at most the
// limit clamped to 1..500 matches; a regular expression git refuses answers no matches and
// `regexFallbackError` with git's complaint, other git failures fail; Io when git cannot be started.
std::expected<support::Json, WorkspaceError> search_workspace_contents(const ContentSearch& search);

}  // namespace kavri::server::workspace
