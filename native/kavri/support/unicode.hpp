// Unicode helpers on UTF-8 text that do not need ICU: the White_Space set and trimming by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavri::support {

// True for the code points of Unicode's White_Space property (not the C locale's isspace).
constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length in bytes of the white-space code point that starts at byte `i` of `text`, or 0 when none does
// (invalid UTF-8 is never white space).
std::size_t unicode_white_space_at(std::string_view text, std::size_t i);

// A view of `text` without Unicode white space at either end. Invalid UTF-8 is never white space.
std::string_view trim_unicode_white_space(std::string_view text);

// True when `text` is empty after trimming Unicode white space.
inline bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// The code points of UTF-8 text: its bytes that do not continue a sequence (a stray continuation byte
// counts for none).
constexpr std::size_t utf8_code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace kavri::support
