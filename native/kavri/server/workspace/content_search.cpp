#include "kavri/server/workspace/content_search.hpp"

#include <algorithm>
#include <utility>

#include "kavri/server/workspace/git_refs.hpp"
#include "kavri/server/workspace/text_case.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::workspace {

using support::Json;

namespace {

constexpr std::string_view kEscaped = "\\.^$|?*+()[]{}";
constexpr std::string_view kOperators = "$()*+.?[]^{|}";

std::string lossy_text(std::string bytes) {
  return support::process::is_valid_utf8(bytes) ? std::move(bytes) : support::process::to_valid_utf8(bytes);
}

std::size_t utf8_char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

Json match_json(std::string_view path, std::uint64_t line_number, std::string_view content,
                const std::optional<std::string>& literal, bool case_sensitive) {
  Json ranges = Json::array();
  for (auto [start, end] : match_ranges(content, literal, case_sensitive)) {
    Json range = Json::object();
    range["end"] = end;
    range["start"] = start;
    ranges.push_back(std::move(range));
  }
  Json match = Json::object();
  match["lineContent"] = std::string(content);
  match["lineNumber"] = line_number;
  match["matchRanges"] = std::move(ranges);
  match["path"] = std::string(path);
  return match;
}

}  // namespace

std::string content_search_pattern(std::string_view query, bool use_regex, bool whole_word) {
  std::string pattern;
  if (use_regex) {
    pattern = query;
  } else {
    pattern.reserve(query.size() + 8);
    for (char c : query) {
      if (kEscaped.find(c) != std::string_view::npos) pattern.push_back('\\');
      pattern.push_back(c);
    }
  }
  if (whole_word) pattern = "\\b" + pattern + "\\b";
  return pattern;
}

std::optional<std::string> pattern_literal(std::string_view pattern) {
  if (pattern.size() >= 4 && pattern.starts_with("\\b") && pattern.ends_with("\\b"))
    pattern = pattern.substr(2, pattern.size() - 4);
  std::string literal;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 == pattern.size() || kEscaped.find(pattern[i + 1]) == std::string_view::npos) return std::nullopt;
      literal.push_back(pattern[++i]);
    } else if (kOperators.find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      literal.push_back(c);
    }
  }
  return literal;
}

std::vector<std::pair<std::size_t, std::size_t>> match_ranges(std::string_view line,
                                                              const std::optional<std::string>& literal,
                                                              bool case_sensitive) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  if (!literal) {
    ranges.emplace_back(0, line.size());
    return ranges;
  }
  std::string lowered_line;
  std::string lowered_needle;
  std::string_view haystack = line;
  std::string_view needle = *literal;
  if (!case_sensitive) {
    lowered_line = unicode_lower(line);
    lowered_needle = unicode_lower(*literal);
    haystack = lowered_line;
    needle = lowered_needle;
  }
  std::size_t pos = 0;
  while (pos < haystack.size()) {
    const std::size_t found = haystack.find(needle, pos);
    if (found == std::string_view::npos) break;
    ranges.emplace_back(found, found + needle.size());
    pos = needle.empty() ? found + utf8_char_length(static_cast<unsigned char>(haystack[found]))
                         : found + needle.size();
  }
  return ranges;
}

std::expected<Json, WorkspaceError> search_workspace_contents(const ContentSearch& search) {
  const std::uint64_t limit = search.limit == 0 ? 1 : std::min(search.limit, kContentMatchLimit);
  const std::string pattern = content_search_pattern(search.query, search.use_regex, search.whole_word);

  // Paths come back unquoted (only names with control characters, quotes or backslashes stay quoted).
  std::vector<std::string> args = {"-c", "core.quotePath=false", "grep", "-n", "-I", "--no-color", "-E"};
  if (!search.case_sensitive) args.emplace_back("-i");
  args.emplace_back("-e");
  args.push_back(pattern);
  if (!is_git_work_tree(search.cwd)) args.emplace_back("--no-index");
  args.emplace_back("--");
  args.emplace_back(".");

  auto ran = run_git_process(search.cwd, args, GitRun::lookup);
  if (!ran) {
    std::string text = std::move(ran.error());
    if (text.starts_with("git: ")) text.erase(0, 5);
    return std::unexpected(WorkspaceError{WorkspaceError::Kind::io, std::move(text)});
  }
  const bool exit_ok = ran->exit_code == 0 || ran->exit_code == 1;
  if (!exit_ok && ran->out.empty() && !ran->err.empty()) {
    const std::string err = lossy_text(std::move(ran->err));
    std::string message(support::trim_unicode_white_space(err));
    if (!search.use_regex) return std::unexpected(WorkspaceError{WorkspaceError::Kind::git, std::move(message)});
    Json answer = Json::object();
    answer["matches"] = Json::array();
    answer["regexFallbackError"] = std::move(message);
    answer["truncated"] = false;
    return answer;
  }

  const std::optional<std::string> literal = pattern_literal(pattern);
  const std::string out = lossy_text(std::move(ran->out));
  Json matches = Json::array();
  bool truncated = false;
  std::string_view rest = out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (matches.size() >= limit) {
      truncated = true;
      break;
    }
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view path = line.substr(0, first);
    if (path.starts_with("./")) path.remove_prefix(2);
    const auto number = read_git_count(line.substr(first + 1, second - first - 1));
    if (!number) continue;
    matches.push_back(match_json(path, *number, line.substr(second + 1), literal, search.case_sensitive));
  }

  Json answer = Json::object();
  answer["matches"] = std::move(matches);
  answer["truncated"] = truncated;
  return answer;
}

}  // namespace kavri::server::workspace
