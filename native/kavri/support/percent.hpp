// Percent-decoding of URL parts (paths, query strings, urlencoded forms).
#pragma once

#include <string>
#include <string_view>

namespace kavri::support {

enum class PlusSign : unsigned char { literal, space };

// Decodes "%XX" escapes; an escape that is cut short or not hexadecimal stays as written. In query strings
// and forms a '+' stands for a blank (`PlusSign::space`); in a path it is itself.
std::string percent_decode(std::string_view text, PlusSign plus);

}  // namespace kavri::support
