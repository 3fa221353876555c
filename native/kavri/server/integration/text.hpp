// Text shaping for the integration stream: one-line clips, paths shown relative to a thread's folders,
// Codex shell wrappers, changed-line counts, Markdown previews and the splitting of long streamed messages.
// Lengths count Unicode scalar values, never bytes; white space is Unicode White_Space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::server::integration {

// ---- UTF-8 counting ----

// The number of Unicode scalar values of UTF-8 text (bytes that do not continue a sequence).
std::size_t count_scalar_values(std::string_view text);
// The byte length of the first `count` scalar values (the whole text when it has fewer).
std::size_t scalar_prefix_bytes(std::string_view text, std::size_t count);
// `text` without Unicode white space at its end.
std::string_view trim_end_white_space(std::string_view text);

// ---- one-line labels ----

// The words of `text` joined by single spaces; longer than `maximum` characters: the first maximum - 1
// characters without white space at their end, then "…".
std::string clip_text(std::string_view text, std::size_t maximum);
// `clip_text` to 80 characters of the text with its secrets masked.
std::string clip_summary_text(std::string_view text);

// The path relative to the first root that contains it ("." for the root itself), else unchanged.
std::string relativize_path(std::string_view path, std::span<const std::string> roots);
// The command inside a "bash -lc '…'" style wrapper; any other command unchanged.
std::string strip_shell_wrapper(std::string_view command);

struct LineChanges {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  bool operator==(const LineChanges&) const = default;
};
// Lines added and removed between two texts: common head and tail lines are skipped, and the rest is
// compared by longest common subsequence while the two middles hold at most 4,000,000 line pairs.
LineChanges count_line_changes(std::string_view old_text, std::string_view new_text);
// The lines of a text: split at line feeds, a carriage return before one dropped, no line after a final one.
std::vector<std::string_view> split_text_lines(std::string_view text);

// ---- Markdown ----

struct MarkdownMarkerCounts {
  std::size_t backticks = 0;
  std::size_t bold_markers = 0;
  std::size_t strike_markers = 0;
  std::size_t open_brackets = 0;
  std::size_t close_brackets = 0;
  bool in_fence = false;
  // Even backticks, bold and strike markers, no "[" left open and not inside a fenced block.
  bool balanced() const;
};
// Marker census of the lines outside fenced code blocks.
MarkdownMarkerCounts find_open_markdown_markers(std::string_view text);

// True when, after the line feeds from `pos` on and the white space after them, the text begins a fence.
bool starts_code_fence_at(std::string_view text, std::size_t pos);

// A short preview of an assistant message: secrets masked, blank lines squeezed, cut at a sentence end or a
// word boundary, markup left balanced; a shortened or repaired preview ends with " …".
std::string truncate_markdown(std::string text);

// Cuts a message into parts of at most max(maximum, 200) characters, preferring block boundaries, then line
// ends, then word gaps; a fenced block that is cut is closed and reopened with its own opening line.
std::vector<std::string> split_stream_text(std::string_view text, std::size_t maximum);

}  // namespace kavri::server::integration
