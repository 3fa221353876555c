// split_stream_text: lines become segments (a long line is cut into words and, as a last resort, pieces of
// words), and parts are assembled from segments up to the best boundary that still fits.
#include <algorithm>
#include <array>
#include <optional>

#include "kavri/server/integration/text.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {
namespace {
namespace split_detail {

constexpr std::size_t kMinimumPart = 200;
constexpr std::size_t kFenceReserve = 82;
constexpr std::size_t kFenceLineLimit = 40;

enum class EndKind { line_end, word_end, hard_cut };
enum class FenceRole { none, opening, closing };

struct Fence {
  std::string_view marker;
  std::string_view opening_line;
};

struct Segment {
  int fence = -1;
  std::string_view text;
  std::string_view joiner;
  std::size_t length = 0;
  bool blank = false;
  EndKind end = EndKind::line_end;
  FenceRole role = FenceRole::none;
};

std::size_t white_run(std::string_view text, std::size_t i) {
  const std::size_t start = i;
  while (i < text.size()) {
    const std::size_t len = support::unicode_white_space_at(text, i);
    if (len == 0) break;
    i += len;
  }
  return i - start;
}

std::string_view trim_start(std::string_view text) { return text.substr(white_run(text, 0)); }

// The run of one repeated character at the start of `text`.
std::size_t same_char_run(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == text[0]) ++n;
  return n;
}

bool opens_fence(std::string_view line) {
  if (count_scalar_values(line) > kFenceLineLimit) return false;
  const std::string_view trimmed = trim_start(line);
  if (trimmed.empty() || (trimmed[0] != '`' && trimmed[0] != '~')) return false;
  const std::size_t run = same_char_run(trimmed);
  if (run < 3) return false;
  return trimmed[0] == '~' || trimmed.substr(run).find('`') == std::string_view::npos;
}

bool closes_fence(std::string_view line, std::string_view marker) {
  const std::string_view trimmed = trim_start(line);
  if (!trimmed.starts_with(marker)) return false;
  const std::string_view rest = trimmed.substr(same_char_run(trimmed));
  return support::is_blank(rest);
}

struct Segmenter {
  std::size_t line_limit;
  std::vector<Fence> fences;
  std::vector<Segment> segments;
  int open = -1;

  void add_line(std::string_view line, std::string_view joiner) {
    int fence = -1;
    FenceRole role = FenceRole::none;
    bool blank = false;
    if (open < 0) {
      if (opens_fence(line)) {
        const std::string_view trimmed = trim_start(line);
        fences.push_back(Fence{trimmed.substr(0, same_char_run(trimmed)), line});
        open = static_cast<int>(fences.size()) - 1;
        fence = open;
        role = FenceRole::opening;
      } else {
        blank = support::is_blank(line);
      }
    } else {
      fence = open;
      if (closes_fence(line, fences[static_cast<std::size_t>(open)].marker)) {
        role = FenceRole::closing;
        open = -1;
      }
    }
    const std::size_t first = segments.size();
    const std::size_t length = count_scalar_values(line);
    if (length <= line_limit) {
      segments.push_back(Segment{fence, line, joiner, length, blank, EndKind::line_end, role});
      return;
    }
    std::size_t i = 0;
    while (i < line.size()) {
      std::size_t word_end = i;
      while (word_end < line.size() && support::unicode_white_space_at(line, word_end) == 0) ++word_end;
      const std::size_t gap = white_run(line, word_end);
      std::string_view word = line.substr(i, word_end - i);
      for (;;) {
        const std::size_t piece = scalar_prefix_bytes(word, line_limit);
        if (piece == word.size()) {
          segments.push_back(Segment{fence, word, line.substr(word_end, gap), count_scalar_values(word), blank,
                                     EndKind::word_end, role});
          break;
        }
        segments.push_back(
            Segment{fence, word.substr(0, piece), {}, line_limit, blank, EndKind::hard_cut, role});
        word.remove_prefix(piece);
      }
      i = word_end + gap;
    }
    if (trim_end_white_space(line).size() < line.size())
      segments.push_back(Segment{fence, line.substr(line.size()), {}, 0, blank, EndKind::word_end, role});
    if (segments.size() > first) {
      segments.back().end = EndKind::line_end;
      segments.back().joiner = joiner;
    }
  }
};

bool same_fence(const Segment& a, const Segment& b) { return a.fence >= 0 && a.fence == b.fence; }

// The class of the boundary after `s` (0 best, 4 worst), or none inside a fence right after its opening
// line or right before its closing line.
std::optional<int> boundary_class(const Segment& s, const Segment& t) {
  if (same_fence(s, t)) {
    if (s.role == FenceRole::opening && s.end == EndKind::line_end) return std::nullopt;
    if (t.role == FenceRole::closing && s.role != FenceRole::closing) return std::nullopt;
    if (s.end == EndKind::line_end) return 2;
    return s.end == EndKind::word_end ? 3 : 4;
  }
  if (s.end == EndKind::line_end) {
    const bool block = s.blank || t.blank || s.role == FenceRole::closing || t.role == FenceRole::opening;
    return block ? 0 : 1;
  }
  return s.end == EndKind::word_end ? 2 : 4;
}

}  // namespace split_detail
}  // namespace

std::vector<std::string> split_stream_text(std::string_view text, std::size_t maximum) {
  using namespace split_detail;
  const std::size_t limit = std::max(maximum, kMinimumPart);
  if (support::is_blank(text)) return {};
  if (count_scalar_values(text) <= limit) return {std::string(text)};

  Segmenter seg{limit - kFenceReserve, {}, {}, -1};
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      seg.add_line(text.substr(start), {});
      break;
    }
    seg.add_line(text.substr(start, lf - start), text.substr(lf, 1));
    start = lf + 1;
  }
  const std::vector<Segment>& s = seg.segments;
  const std::size_t n = s.size();

  std::vector<std::string> parts;
  std::size_t idx = 0;
  while (true) {
    while (idx < n && s[idx].blank) ++idx;
    if (idx >= n) break;
    const std::size_t s0 = idx;
    const bool continues = s[s0].fence >= 0 && s0 > 0 && same_fence(s[s0 - 1], s[s0]) && s[s0].role != FenceRole::opening;
    const Fence* fence = s[s0].fence >= 0 ? &seg.fences[static_cast<std::size_t>(s[s0].fence)] : nullptr;
    std::size_t count = continues ? count_scalar_values(fence->opening_line) + 1 : 0;

    std::array<std::optional<std::size_t>, 5> best{};
    std::optional<std::size_t> last;
    for (std::size_t j = s0; j < n; ++j) {
      if (j > s0) count += count_scalar_values(s[j - 1].joiner);
      count += s[j].length;
      if (j + 1 == n) {
        if (count <= limit) last = j;
        break;
      }
      const std::optional<int> cls = boundary_class(s[j], s[j + 1]);
      if (!cls) continue;
      if (same_fence(s[j], s[j + 1])) {
        const std::size_t marker = seg.fences[static_cast<std::size_t>(s[j].fence)].marker.size();
        if (count + marker + 1 > limit) break;
      } else if (count > limit) {
        break;
      }
      best[static_cast<std::size_t>(*cls)] = j;
    }
    if (!last) {
      for (const auto& candidate : best)
        if (candidate) {
          last = candidate;
          break;
        }
    }
    const std::size_t end = last.value_or(s0);

    std::string part;
    if (continues) {
      part += fence->opening_line;
      part += '\n';
    }
    for (std::size_t k = s0; k <= end; ++k) {
      part += s[k].text;
      if (k < end) part += s[k].joiner;
    }
    if (end + 1 < n && same_fence(s[end], s[end + 1])) {
      part += '\n';
      part += seg.fences[static_cast<std::size_t>(s[end].fence)].marker;
    } else {
      part.resize(trim_end_white_space(part).size());
    }
    if (!part.empty()) parts.push_back(std::move(part));
    idx = end + 1;
  }
  return parts;
}

}  // namespace kavri::server::integration
