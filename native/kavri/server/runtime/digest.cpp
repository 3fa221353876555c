#include "kavri/server/runtime/digest.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace kavri::server {

std::string lower_hex(std::span<const unsigned char> bytes) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Only an allocation failure inside OpenSSL can make a plain digest fail.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) std::abort();
  return lower_hex(std::span<const unsigned char>(digest, length));
}

}  // namespace kavri::server
