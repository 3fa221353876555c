#include "kavri/support/uuid.hpp"

#include <array>
#include <cstddef>

#include "kavri/support/error.hpp"
#include "kavri/support/random.hpp"

namespace kavri::support {

std::string new_uuid_v4(UuidForm form) {
  std::array<std::byte, 16> b{};
  if (auto r = default_random().fill(b); !r) {
    fatal("could not retrieve random bytes for uuid: " + r.error().to_string());
  }
  b[6] = (b[6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
  b[8] = (b[8] & std::byte{0x3F}) | std::byte{0x80};  // variant 10
  static constexpr char hex[] = "0123456789abcdef";
  const bool hyphens = form == UuidForm::hyphenated;
  std::string text;
  text.reserve(hyphens ? 36 : 32);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) text += '-';
    const auto v = std::to_integer<unsigned>(b[i]);
    text += hex[v >> 4];
    text += hex[v & 0xF];
  }
  return text;
}

}  // namespace kavri::support
