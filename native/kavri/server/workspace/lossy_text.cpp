/*
 * Walks the bytes once, copying well-formed UTF-8 sequences unchanged and writing U+FFFD where one
 * breaks, so the result is valid UTF-8 and can be longer than the input.
 */
#include "kavri/server/workspace/lossy_text.hpp"

namespace kavri::server::workspace {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t len = 0;
    // Only the second byte's range depends on the lead: E0 and F0 exclude overlong forms, ED
    // surrogates, F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) len = 3;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      const unsigned char c = s[i + k];
      const unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
      if (c < low || c > high) break;
    }
    if (k == len) out.append(bytes.substr(i, len));
    else out += kReplacement;
    // k is at least 1, and the byte that broke the sequence is read again as a lead: E2 82 41
    // gives one U+FFFD, then "A".
    i += k;
  }
  return out;
}

}  // namespace kavri::server::workspace
