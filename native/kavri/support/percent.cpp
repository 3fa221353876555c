/*
 * Decodes in one pass over the text, copying whatever is not a complete escape.
 */
#include "kavri/support/percent.hpp"

#include "kavri/support/ascii.hpp"

namespace kavri::support {

std::string percent_decode(std::string_view text, PlusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus == PlusSign::space) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
               hex_digit_value(text[i + 2]) >= 0) {
      // For "%41" this is 4 * 16 + 1 = 65, 'A'; the result is not decoded again.
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kavri::support
