#include "kavri/support/unicode.hpp"

namespace kavri::support {
namespace {

// Decodes the code point starting at `i`; returns its length, or 0 when the bytes are not valid UTF-8.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return len;
}

// Length of the white-space code point that ends at `end` (exclusive), or 0.
std::size_t white_space_ending_at(std::string_view s, std::size_t end) {
  // White_Space code points are at most 3 bytes long in UTF-8.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    const std::size_t start = end - len;
    const auto b = static_cast<unsigned char>(s[start]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: the code point starts further left
    char32_t cp = 0;
    if (decode_at(s, start, cp) == len && is_unicode_white_space(cp)) return len;
    return 0;
  }
  return 0;
}

}  // namespace

std::size_t unicode_white_space_at(std::string_view text, std::size_t i) {
  char32_t cp = 0;
  const std::size_t len = decode_at(text, i, cp);
  return len != 0 && is_unicode_white_space(cp) ? len : 0;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t len = unicode_white_space_at(text, begin);
    if (len == 0) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t len = white_space_ending_at(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

}  // namespace kavri::support
