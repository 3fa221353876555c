/*
 * Compares model ids with or without a trailing date, and version texts by number. Stripping and
 * matching share one test for the date, so they agree on which ids are dated. The version order
 * rests on splitting a text at its dots, which yields at least one number for any input, even an
 * empty one.
 */
#include "kavri/server/catalog/claude_model_ids.hpp"

#include <algorithm>

namespace kavri::server::catalog {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The undated part of `id`, as a view into it; none without a date suffix.
std::optional<std::string_view> undated_part(std::string_view id) {
  const std::size_t dash = id.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view date = id.substr(dash + 1);
  // Only the shape counts, not the calendar: "m-99999999" gives "m".
  if (date.size() != 8 || !std::ranges::all_of(date, is_ascii_digit)) return std::nullopt;
  return id.substr(0, dash);
}

}  // namespace

std::optional<std::string> strip_model_date_suffix(std::string_view id) {
  const auto undated = undated_part(id);
  if (!undated) return std::nullopt;
  return std::string(*undated);
}

bool model_id_matches(std::string_view candidate, std::string_view reference) {
  if (candidate == reference) return true;
  const auto undated = undated_part(candidate);
  return undated && *undated == reference;
}

std::vector<std::uint64_t> version_components(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  std::vector<std::uint64_t> out;
  for (;;) {
    const std::size_t dot = text.find('.');
    // Without a further dot the count is npos, and substr takes the whole rest.
    const std::string_view piece = text.substr(0, dot);
    std::uint64_t value = 0;
    for (char c : piece) {
      if (!is_ascii_digit(c)) break;
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, since unsigned overflow would wrap silently. After
      // 1844674407370955161 a digit 5 still fits, a 6 does not.
      if (value > (UINT64_MAX - digit) / 10) {
        value = 0;  // too large for 64 bits: the piece reads as 0
        break;
      }
      value = value * 10 + digit;
    }
    out.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

bool is_older_version(std::string_view a, std::string_view b) {
  const auto left = version_components(a);
  const auto right = version_components(b);
  const std::size_t n = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing pieces count as 0, so "2.1" and "2.1.0" are equal.
    const std::uint64_t x = i < left.size() ? left[i] : 0;
    const std::uint64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace kavri::server::catalog
