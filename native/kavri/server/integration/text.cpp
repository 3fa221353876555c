#include "kavri/server/integration/text.hpp"

#include <algorithm>
#include <array>

#include "kavri/server/integration/redact.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {
namespace {
namespace text_detail {

constexpr bool continues_sequence(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view trim_start_white(std::string_view text) {
  while (!text.empty()) {
    const std::size_t len = support::unicode_white_space_at(text, 0);
    if (len == 0) break;
    text.remove_prefix(len);
  }
  return text;
}

// The mask stands in as one private-use character while a preview is measured and cut, so that it is
// neither counted nor taken for a bold marker.
constexpr std::string_view kMaskStandIn = "\uE000";
constexpr std::string_view kPreviewSuffix = " \u2026";
constexpr std::size_t kWholeLimit = 300;
constexpr std::size_t kScanLimit = 298;
constexpr std::size_t kShortestCut = 75;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

void erase_last(std::string& text, std::string_view what) {
  if (const std::size_t at = text.rfind(what); at != std::string::npos) text.erase(at, what.size());
}

// Steps 3 and 4 of the preview: the trailing ellipsis noted, lines trimmed, blank runs squeezed.
std::string normalise_preview_body(std::string_view text, bool& complete) {
  std::string_view t = support::trim_unicode_white_space(text);
  complete = true;
  if (t.size() >= 3 && (t.ends_with("...") || t.ends_with("\u2026"))) {
    t.remove_suffix(3);
    t = trim_end_white_space(t);
    complete = false;
  }
  std::string body;
  bool last_blank = true;  // blank lines before the first text are dropped
  for (std::string_view line : split_text_lines(t)) {
    line = trim_end_white_space(line);
    if (line.empty() && last_blank) continue;
    if (!body.empty()) body += '\n';
    body += line;
    last_blank = line.empty();
  }
  body.resize(trim_end_white_space(body).size());
  return body;
}

}  // namespace text_detail
}  // namespace

std::size_t count_scalar_values(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return !text_detail::continues_sequence(c); }));
}

std::size_t scalar_prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    if (!text_detail::continues_sequence(text[i])) {
      if (seen == count) return i;
      ++seen;
    }
  }
  return i;
}

std::string_view trim_end_white_space(std::string_view text) {
  const std::string_view t = support::trim_unicode_white_space(text);
  if (t.empty()) return text.substr(0, 0);
  return text.substr(0, static_cast<std::size_t>(t.data() - text.data()) + t.size());
}

std::string clip_text(std::string_view text, std::size_t maximum) {
  std::string joined;
  joined.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t len = support::unicode_white_space_at(text, i); len != 0) {
      i += len;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && support::unicode_white_space_at(text, i) == 0) ++i;
    if (!joined.empty()) joined += ' ';
    joined.append(text.substr(start, i - start));
  }
  if (count_scalar_values(joined) <= maximum) return joined;
  const std::size_t keep = maximum == 0 ? 0 : maximum - 1;
  std::string out(trim_end_white_space(std::string_view(joined).substr(0, scalar_prefix_bytes(joined, keep))));
  out += "\u2026";
  return out;
}

std::string clip_summary_text(std::string_view text) { return clip_text(redact_secrets(text), 80); }

std::string relativize_path(std::string_view path, std::span<const std::string> roots) {
  for (std::string_view root : roots) {
    while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.remove_suffix(1);
    if (root.empty()) continue;
    if (path == root) return ".";
    if (path.size() > root.size() + 1 && path.starts_with(root) &&
        (path[root.size()] == '/' || path[root.size()] == '\\'))
      return std::string(path.substr(root.size() + 1));
  }
  return std::string(path);
}

std::string strip_shell_wrapper(std::string_view command) {
  static constexpr std::array<std::string_view, 4> kWrappers{"/bin/bash -lc ", "bash -lc ", "/bin/sh -c ", "sh -c "};
  for (std::string_view wrapper : kWrappers) {
    if (!command.starts_with(wrapper)) continue;
    const std::string_view rest = support::trim_unicode_white_space(command.substr(wrapper.size()));
    if (rest.size() >= 2 && (rest.front() == '\'' || rest.front() == '"') && rest.back() == rest.front())
      return std::string(rest.substr(1, rest.size() - 2));
    return std::string(rest);
  }
  return std::string(command);
}

std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

LineChanges count_line_changes(std::string_view old_text, std::string_view new_text) {
  const auto old_lines = split_text_lines(old_text);
  const auto new_lines = split_text_lines(new_text);
  std::size_t head = 0;
  while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head]) ++head;
  std::size_t tail = 0;
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail])
    ++tail;
  const std::size_t m = old_lines.size() - head - tail;
  const std::size_t n = new_lines.size() - head - tail;
  constexpr std::uint64_t kMaxCells = 4'000'000;
  if (m == 0 || n == 0 || static_cast<std::uint64_t>(m) * n > kMaxCells) return {n, m};
  std::vector<std::uint32_t> prev(n + 1, 0);
  std::vector<std::uint32_t> row(n + 1, 0);
  for (std::size_t i = 1; i <= m; ++i) {
    const std::string_view a = old_lines[head + i - 1];
    for (std::size_t j = 1; j <= n; ++j)
      row[j] = a == new_lines[head + j - 1] ? prev[j - 1] + 1 : std::max(prev[j], row[j - 1]);
    std::swap(prev, row);
  }
  const std::size_t common = prev[n];
  return {n - common, m - common};
}

bool MarkdownMarkerCounts::balanced() const {
  return backticks % 2 == 0 && bold_markers % 2 == 0 && strike_markers % 2 == 0 && open_brackets <= close_brackets &&
         !in_fence;
}

MarkdownMarkerCounts find_open_markdown_markers(std::string_view text) {
  MarkdownMarkerCounts counts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view lead = text_detail::trim_start_white(line);
    if (lead.starts_with("```") || lead.starts_with("~~~")) {
      counts.in_fence = !counts.in_fence;
    } else if (!counts.in_fence) {
      for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '`') ++counts.backticks;
        else if (c == '[') ++counts.open_brackets;
        else if (c == ']') ++counts.close_brackets;
        else if ((c == '*' || c == '~') && i + 1 < line.size() && line[i + 1] == c) {
          ++(c == '*' ? counts.bold_markers : counts.strike_markers);
          ++i;
        }
      }
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return counts;
}

bool starts_code_fence_at(std::string_view text, std::size_t pos) {
  std::string_view rest = text.substr(std::min(pos, text.size()));
  while (rest.starts_with('\n')) rest.remove_prefix(1);
  rest = text_detail::trim_start_white(rest);
  return rest.starts_with("```") || rest.starts_with("~~~");
}

std::string truncate_markdown(std::string text) {
  using namespace text_detail;
  std::string masked = redact_secrets(text);
  replace_all(masked, kMask, kMaskStandIn);
  bool complete = true;
  const std::string body = normalise_preview_body(masked, complete);
  const std::string_view b = body;
  const std::size_t chars = count_scalar_values(b);

  std::string out;
  if (complete && chars <= kWholeLimit && find_open_markdown_markers(b).balanced()) {
    out = body;
  } else {
    // A sentence end (or line end) that leaves a long enough, balanced preview; the last one wins.
    std::size_t best = std::string_view::npos;
    const std::size_t scan_end = scalar_prefix_bytes(b, kScanLimit);
    for (std::size_t i = 0; i < scan_end; ++i) {
      std::size_t cut = std::string_view::npos;
      const char c = b[i];
      if (c == '\n') cut = i;
      else if ((c == '.' || c == '!' || c == '?') && (i + 1 == b.size() || support::unicode_white_space_at(b, i + 1) != 0))
        cut = i + 1;
      if (cut == std::string_view::npos) continue;
      const std::string_view head = b.substr(0, cut);
      if (count_scalar_values(support::trim_unicode_white_space(head)) >= kShortestCut &&
          find_open_markdown_markers(head).balanced())
        best = cut;
    }
    if (best != std::string_view::npos) {
      out = std::string(trim_end_white_space(b.substr(0, best)));
      out += kPreviewSuffix;
    } else {
      std::string cut(b.substr(0, scan_end));
      if (cut.size() < b.size()) {
        std::size_t last_ws = std::string::npos;
        for (std::size_t i = 0; i < cut.size(); ++i)
          if (support::unicode_white_space_at(cut, i) != 0) last_ws = i;
        if (last_ws != std::string::npos && last_ws != 0) cut.resize(trim_end_white_space(std::string_view(cut).substr(0, last_ws)).size());
      }
      if (find_open_markdown_markers(cut).in_fence) {
        std::size_t block = std::string::npos;
        for (std::size_t i = cut.size(); i-- > 0;)
          if (cut[i] == '\n' && starts_code_fence_at(cut, i)) {
            block = i;
            break;
          }
        if (block != std::string::npos && !support::is_blank(std::string_view(cut).substr(0, block))) cut.resize(block);
        else cut += "\n```";
      }
      const MarkdownMarkerCounts counts = find_open_markdown_markers(cut);
      if (counts.bold_markers % 2 != 0) erase_last(cut, "**");
      if (counts.strike_markers % 2 != 0) erase_last(cut, "~~");
      if (counts.backticks % 2 != 0) erase_last(cut, "`");
      for (std::size_t k = counts.close_brackets; k < counts.open_brackets; ++k) erase_last(cut, "[");
      out = std::string(trim_end_white_space(cut));
      out += kPreviewSuffix;
    }
  }
  replace_all(out, kMaskStandIn, kMask);
  return out;
}

}  // namespace kavri::server::integration
