/*
 * Counts, cuts and joins UTF-8 text and formats token counts. A character is counted at its lead
 * byte, so a cut falls just before a lead byte and each character keeps its bytes. The two plain
 * cuts return views into the caller's text, which must outlive them; the ellipsis, join and number
 * helpers build new strings.
 */
#include "kavri/provider/mapping/text.hpp"

#include <cstdio>

#include "kavri/support/unicode.hpp"

namespace kavri::provider::mapping {
namespace {
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += is_continuation(c) ? 0 : 1;
  return count;
}

std::string_view truncate_chars(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;  // never more characters than bytes
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // This is the lead byte of character n + 1, so the bytes of character n stay in; with n = 0
    // the result is empty.
    if (seen == n) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string ellipsize_chars(std::string_view text, std::size_t max) {
  // The byte size settles short texts without a count.
  if (text.size() <= max || char_count(text) <= max) return std::string(text);
  // Below 3 the subtraction would wrap around, so nothing of the text is kept.
  std::string out(truncate_chars(text, max >= 3 ? max - 3 : 0));
  out += "...";
  return out;
}

std::string_view tail_chars(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;
  std::size_t seen = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    if (is_continuation(text[i - 1])) continue;
    if (++seen == n) return text.substr(i - 1);
  }
  return text;
}

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A lead byte that claims more bytes than remain is read as one byte, which keeps text[i + k]
    // in range.
    if (i + length > text.size()) length = 1;
    // The mask leaves the lead byte's value bits: for C2 A0 it is 0x7F >> 2 = 0x1F, giving 2, and
    // the next byte makes that 0xA0.
    char32_t c = length == 1 ? lead : (lead & (0x7F >> length));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const bool blank = support::is_unicode_white_space(c);
    if (!blank && !in_word) ++words;
    in_word = !blank;
    i += length;
  }
  return words;
}

std::string format_token_count(std::uint64_t n) {
  if (n <= 999) return std::to_string(n);
  if (n <= 9999) {
    // printf rounds the double's exact value to nearest, ties to even, as the count must be shown.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1fk", static_cast<double>(n) / 1000.0);
    return buffer;
  }
  return std::to_string(n / 1000) + "k";
}

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += texts[i];
  }
  return joined;
}

}  // namespace kavri::provider::mapping
