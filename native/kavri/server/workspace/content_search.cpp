/*
 * Searches file contents by running git grep and turning its output into a JSON answer while git
 * is still writing. The query becomes an extended regular expression, which is then read back as
 * plain text where possible so that exact occurrences can be highlighted. MatchCollector receives
 * the output in pieces of any size, rebuilds lines and adds matches; its false return ends git
 * early. After the run, limit hits are refused first, then an unfinished last line is taken, and a
 * failure without output becomes an error or, for a regex search, an empty answer with git's
 * message.
 */
#include "kavri/server/workspace/content_search.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "kavri/server/workspace/git_refs.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/text_case.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::workspace {

using support::Json;

namespace {

constexpr std::string_view kEscaped = "\\.^$|?*+()[]{}";
// The same characters as kEscaped without the backslash, which pattern_literal handles in a branch
// of its own.
constexpr std::string_view kOperators = "$()*+.?[]^{|}";

std::string lossy_text(std::string bytes) {
  return support::process::is_valid_utf8(bytes) ? std::move(bytes) : support::process::to_valid_utf8(bytes);
}

// Gives 1 for a stray continuation byte too, so a caller stepping by this length always moves
// forward.
std::size_t utf8_char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// The content as answered: at most kMatchLineChars characters, a cut one ending in the mark.
std::string shown_content(std::string_view kept, bool line_was_cut) {
  // Repaired before counting: the byte cut at kKeptLineBytes may have split a character, and the
  // steps below rely on valid lead bytes.
  std::string content = lossy_text(std::string(kept));
  std::size_t chars = 0;
  std::size_t at = 0;
  while (at < content.size() && chars < kMatchLineChars) {
    at += utf8_char_length(static_cast<unsigned char>(content[at]));
    ++chars;
  }
  // A line of exactly 1000 characters gets no mark unless bytes were already dropped while it was
  // collected.
  if (at < content.size() || line_was_cut) {
    content.resize(std::min(at, content.size()));
    content += kMatchLineCutMark;
  }
  return content;
}

// Git's output lines as they arrive: each kept up to kKeptLineBytes, parsed into matches until the limit,
// the answer's size or the end. `feed` answers false once nothing more is wanted.
class MatchCollector {
 public:
  MatchCollector(std::uint64_t limit, std::optional<std::string> literal, bool case_sensitive,
                 std::vector<std::filesystem::path> hidden)
      : limit_(limit), literal_(std::move(literal)), case_sensitive_(case_sensitive), hidden_(std::move(hidden)) {}

  bool feed(std::string_view piece) {
    saw_output_ = saw_output_ || !piece.empty();
    while (!piece.empty() && !done_) {
      // Tested only between lines. With a limit of 200, output that ends after the 200th match
      // leaves truncated_ false; one more byte sets it.
      if (line_.empty() && !cut_ && matches_.size() >= limit_) {
        // Any further line, parsable or not, means there was more than the limit.
        truncated_ = true;
        done_ = true;
        break;
      }
      const std::size_t end = piece.find('\n');
      const std::string_view part = piece.substr(0, end);
      // With 16380 bytes held, room is 4: a part of 10 bytes adds 4 and sets cut_. The rest is
      // dropped, but the line end is still searched for, so the next line starts in the right
      // place.
      const std::size_t room = kKeptLineBytes - std::min(line_.size(), kKeptLineBytes);
      line_.append(part.substr(0, room));
      cut_ = cut_ || part.size() > room;
      if (end == std::string_view::npos) break;
      piece.remove_prefix(end + 1);
      take_line();
    }
    return !done_;
  }

  // A last line without a line end.
  void finish() {
    if (!done_ && (!line_.empty() || cut_)) take_line();
  }

  bool saw_output() const { return saw_output_; }

  // Moves the matches out, so it can be called once, after the last feed or finish.
  Json answer() {
    Json answer = Json::object();
    answer["matches"] = std::move(matches_);
    answer["truncated"] = truncated_;
    return answer;
  }

 private:
  void take_line() {
    std::string_view line = line_;
    // In a cut line the real end was dropped, so a final '\r' there belongs to the content.
    if (!cut_ && line.ends_with('\r')) line.remove_suffix(1);
    add_match(line);
    line_.clear();
    cut_ = false;
  }

  // Splits at the first two colons: "./src/a.c:12:int x;" gives path "src/a.c", number 12 and
  // content "int x;". Lines of another shape and hidden paths are skipped without counting towards
  // the limit.
  void add_match(std::string_view line) {
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) return;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    std::string_view path = line.substr(0, first);
    if (path.starts_with("./")) path.remove_prefix(2);
    const auto number = read_git_count(line.substr(first + 1, second - first - 1));
    if (!number || hidden_relative_path(path, hidden_)) return;
    std::string content = shown_content(line.substr(second + 1), cut_);
    Json ranges = Json::array();
    // Computed on the content as shown, after repair and cutting, so that the offsets are byte
    // positions in lineContent and an occurrence past the cut gets no range.
    for (auto [start, end] : match_ranges(content, literal_, case_sensitive_)) {
      Json range = Json::object();
      range["end"] = end;
      range["start"] = start;
      ranges.push_back(std::move(range));
    }
    // A path of 20 bytes, content of 80 and two ranges count as 96 + 20 + 80 + 96 = 292. The match
    // that would pass the cap is left out whole and ends the collection.
    const std::size_t size = kMatchOverhead + path.size() + content.size() + ranges.size() * kRangeOverhead;
    if (answer_bytes_ + size > kContentAnswerBytes) {
      truncated_ = true;
      done_ = true;
      return;
    }
    answer_bytes_ += size;
    Json match = Json::object();
    match["lineContent"] = std::move(content);
    match["lineNumber"] = *number;
    match["matchRanges"] = std::move(ranges);
    match["path"] = lossy_text(std::string(path));
    matches_.push_back(std::move(match));
  }

  // What a match and a range add to the answer's text besides the path and the content, at most.
  static constexpr std::size_t kMatchOverhead = 96;
  static constexpr std::size_t kRangeOverhead = 48;

  const std::uint64_t limit_;
  const std::optional<std::string> literal_;
  const bool case_sensitive_;
  const std::vector<std::filesystem::path> hidden_;
  // The line being built, kept across feed calls because a piece may end anywhere.
  std::string line_;
  bool cut_ = false;
  // Set together with truncated_; from then on feed and finish take nothing more.
  bool done_ = false;
  bool truncated_ = false;
  bool saw_output_ = false;
  std::size_t answer_bytes_ = 0;
  Json matches_ = Json::array();
};

}  // namespace

std::string content_search_pattern(std::string_view query, bool use_regex, bool whole_word) {
  std::string pattern;
  if (use_regex) {
    pattern = query;
  } else {
    pattern.reserve(query.size() + 8);
    // "a.b(" becomes "a\.b\(". Bytes of non-ASCII characters are never in the table, so they pass
    // unchanged.
    for (char c : query) {
      if (kEscaped.find(c) != std::string_view::npos) pattern.push_back('\\');
      pattern.push_back(c);
    }
  }
  if (whole_word) pattern = "\\b" + pattern + "\\b";
  return pattern;
}

std::optional<std::string> pattern_literal(std::string_view pattern) {
  // The length test keeps a lone "\b", which both starts and ends with the marker, from being
  // stripped twice and the length from wrapping below zero.
  if (pattern.size() >= 4 && pattern.starts_with("\\b") && pattern.ends_with("\\b"))
    pattern = pattern.substr(2, pattern.size() - 4);
  std::string literal;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // A final backslash or an escape such as "\d" has no plain text; "\(" stands for "(".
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
                                                              bool case_sensitive, std::size_t max_ranges) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  if (!literal) {
    // Without a literal the place of the match inside the line is unknown, so the whole line is
    // marked.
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
  while (pos < haystack.size() && ranges.size() < max_ranges) {
    const std::size_t found = haystack.find(needle, pos);
    if (found == std::string_view::npos) break;
    ranges.emplace_back(found, found + needle.size());
    // An empty needle matches at every position, so it steps one character on to avoid looping
    // forever. Otherwise the search resumes after the match: "aa" in "aaa" gives only [0, 2).
    pos = needle.empty() ? found + utf8_char_length(static_cast<unsigned char>(haystack[found]))
                         : found + needle.size();
  }
  return ranges;
}

std::expected<Json, WorkspaceError> search_workspace_contents(const ContentSearch& search) {
  // A limit of 0 becomes 1, and 900 becomes 500.
  const std::uint64_t limit = search.limit == 0 ? 1 : std::min(search.limit, kContentMatchLimit);
  const std::string pattern = content_search_pattern(search.query, search.use_regex, search.whole_word);

  // Paths come back unquoted (only names with control characters, quotes or backslashes stay quoted).
  std::vector<std::string> args = {"-c", "core.quotePath=false", "grep", "-n", "-I", "--no-color", "-E"};
  if (!search.case_sensitive) args.emplace_back("-i");
  // Marks the next argument as the pattern even when it starts with a dash.
  args.emplace_back("-e");
  args.push_back(pattern);
  if (!is_git_work_tree(search.cwd)) args.emplace_back("--no-index");
  args.emplace_back("--");
  args.emplace_back(".");
  // The server's own folders inside the searched one are left out (and their paths dropped, should git
  // print one anyway).
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(search.cwd, ec);
  std::vector<std::filesystem::path> hidden;
  if (!ec) hidden = private_paths_within(resolved);
  // Must come before the list is moved into the collector below.
  for (const auto& dir : hidden) args.push_back(":(exclude)" + dir.string());

  MatchCollector collector(limit, pattern_literal(pattern), search.case_sensitive, std::move(hidden));
  auto ran = run_git_process(search.cwd, args,
                             GitRunOptions{.mode = GitRun::lookup,
                                           .limits = search.limits.value_or(kContentSearchLimits),
                                           .on_output = [&](std::string_view piece) { return collector.feed(piece); }});
  if (!ran) {
    std::string text = std::move(ran.error());
    if (text.starts_with("git: ")) text.erase(0, 5);
    return std::unexpected(WorkspaceError{WorkspaceError::Kind::io, std::move(text)});
  }
  // Comes before the matches are looked at: a search that hit a limit is refused even if some were
  // collected.
  switch (git_limit_hit(*ran)) {
    case GitLimitHit::time: return std::unexpected(WorkspaceError{WorkspaceError::Kind::git, std::string(kSearchTooLong)});
    case GitLimitHit::memory:
      return std::unexpected(WorkspaceError{WorkspaceError::Kind::git, std::string(kSearchTooLarge)});
    case GitLimitHit::none: break;
  }
  // A stopped run may have left half a line, which must not be read as a match.
  if (!ran->stopped) collector.finish();
  // Git grep exits with 1 when nothing matched, which is no failure. A child ended by a signal has
  // no exit code and so is not ok.
  const bool exit_ok = ran->exit_code == 0 || ran->exit_code == 1;
  // Once git has printed anything, a later complaint does not discard the matches. Only a run with
  // no output and a message on standard error is treated as refused.
  if (!exit_ok && !ran->stopped && !collector.saw_output() && !ran->err.empty()) {
    const std::string err = lossy_text(std::move(ran->err));
    std::string message(support::trim_unicode_white_space(err));
    if (!search.use_regex) return std::unexpected(WorkspaceError{WorkspaceError::Kind::git, std::move(message)});
    Json answer = Json::object();
    answer["matches"] = Json::array();
    answer["regexFallbackError"] = std::move(message);
    answer["truncated"] = false;
    return answer;
  }
  return collector.answer();
}

}  // namespace kavri::server::workspace
