// Find in files: git's grep over a folder (its no-index mode outside work trees), its line output read as
// it comes and turned into matches with highlight ranges. Blocking: one git process per call, with its own
// time and memory limits, ended as soon as the answer is complete.
//
// One answer stays small whatever the files hold (a minified bundle is one long line): a line's content is
// cut after kMatchLineChars characters (the cut marked with kMatchLineCutMark), a line keeps at most
// kRangesPerLine ranges, and matches stop (truncated) before the answer passes kContentAnswerBytes. Of a
// line only its first kKeptLineBytes bytes are ever held.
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
inline constexpr std::size_t kMatchLineChars = 1000;
inline constexpr std::string_view kMatchLineCutMark = "\u2026";
inline constexpr std::size_t kRangesPerLine = 100;
inline constexpr std::size_t kContentAnswerBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kKeptLineBytes = 16 * 1024;

// The search's git run: ten seconds (forty of processor time over its threads) and 1 GiB of address space.
inline constexpr ChildRunLimits kContentSearchLimits{
    .time = std::chrono::seconds(10), .address_space = 1024ull * 1024 * 1024, .cpu_seconds = 40};

// The texts a search that hit a limit is refused with.
inline constexpr std::string_view kSearchTooLong = "the search took too long";
inline constexpr std::string_view kSearchTooLarge = "the search used too much memory";

struct ContentSearch {
  std::string cwd;
  std::string query;  // non-blank, used untrimmed
  std::uint64_t limit = 200;
  bool case_sensitive = false;
  bool whole_word = false;
  bool use_regex = false;
  std::optional<ChildRunLimits> limits{};  // kContentSearchLimits when not given
};

// The extended regular expression git is given: the query as is with `use_regex`, else with every one
// of \.^$|?*+()[]{} escaped; wrapped in \b with `whole_word`.
std::string content_search_pattern(std::string_view query, bool use_regex, bool whole_word);

// The plain text a pattern stands for (escapes undone, \b...\b markers dropped), or nothing when it holds
// an operator or another escape: only then are exact occurrences highlighted.
std::optional<std::string> pattern_literal(std::string_view pattern);

// [start, end) byte ranges of the first `max_ranges` non-overlapping occurrences of `literal` in `line`
// (both lower-cased unless case-sensitive), or the whole line without a literal.
std::vector<std::pair<std::size_t, std::size_t>> match_ranges(std::string_view line,
                                                              const std::optional<std::string>& literal,
                                                              bool case_sensitive,
                                                              std::size_t max_ranges = kRangesPerLine);

// {matches: [{lineContent, lineNumber, matchRanges: [{end, start}], path}], truncated} with at most the
// limit clamped to 1..500 matches; a regular expression git refuses answers no matches and
// `regexFallbackError` with git's complaint, other git failures fail; Io when git cannot be started; a
// run that hit its time or memory limit fails with kSearchTooLong or kSearchTooLarge.
std::expected<support::Json, WorkspaceError> search_workspace_contents(const ContentSearch& search);

}  // namespace kavri::server::workspace
