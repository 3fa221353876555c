#include "kavri/contracts/surrogate_repair.hpp"

#include "kavri/support/ascii.hpp"

namespace kavri::contracts {
namespace {

using support::hex_digit_value;

// The value of the four hex digits at `pos`, or -1.
int hex4(std::string_view s, std::size_t pos) {
  if (pos + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    const int d = hex_digit_value(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Position of the next unpaired surrogate escape at or after `i`, or npos.
std::size_t next_lone_surrogate(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const std::size_t slash = s.find('\\', i);
    if (slash == std::string_view::npos || slash + 1 >= s.size()) return std::string_view::npos;
    i = slash;
    if (s[i + 1] != 'u') {
      i += 2;  // an escaped character, so "\\u" is not an escape
      continue;
    }
    const int v = hex4(s, i + 2);
    if (v < 0) {
      i += 2;
    } else if (v < 0xD800 || v > 0xDFFF) {
      i += 6;
    } else if (v <= 0xDBFF && i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' &&
               hex4(s, i + 8) >= 0xDC00 && hex4(s, i + 8) <= 0xDFFF) {
      i += 12;
    } else {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool has_lone_surrogates(std::string_view json_text) {
  return next_lone_surrogate(json_text, 0) != std::string_view::npos;
}

std::string repair_lone_surrogates(std::string&& json_text) {
  const std::string_view s = json_text;
  std::size_t at = next_lone_surrogate(s, 0);
  if (at == std::string_view::npos) return std::move(json_text);
  std::string out;
  out.reserve(s.size());  // each replacement keeps the length: six bytes for six bytes
  std::size_t copied = 0;
  while (at != std::string_view::npos) {
    out.append(s, copied, at - copied);
    out += "\\ufffd";
    copied = at + 6;
    at = next_lone_surrogate(s, copied);
  }
  out.append(s, copied);
  return out;
}

}  // namespace kavri::contracts
