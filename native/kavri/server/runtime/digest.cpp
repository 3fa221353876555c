/*
 * Turns bytes into lower-case hex and computes SHA-256 digests over OpenSSL, in one call or
 * piecewise through a context set up at construction; any OpenSSL failure aborts the process.
 */
#include "kavri/server/runtime/digest.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace kavri::server {

std::string lower_hex(std::span<const unsigned char> bytes) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // High half first: 0xaf gives 'a' (10), then 'f' (15).
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Only an allocation failure inside OpenSSL can make a plain digest fail.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) std::abort();
  // The buffer fits the largest digest; `length` cuts it to SHA-256's 32 bytes.
  return lower_hex(std::span<const unsigned char>(digest, length));
}

struct Sha256Hex::Context {
  EVP_MD_CTX* md;
};

void Sha256Hex::Free::operator()(Context* context) const {
  // Freed first, since `md` is read through `context`.
  EVP_MD_CTX_free(context->md);
  delete context;
}

Sha256Hex::Sha256Hex() : context_(new Context{EVP_MD_CTX_new()}) {
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) std::abort();
}

void Sha256Hex::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1) std::abort();
}

// Finalising ends the context, and nothing here starts it again: call this once, after the last
// update.
std::string Sha256Hex::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md, digest, &length) != 1) std::abort();
  return lower_hex(std::span<const unsigned char>(digest, length));
}

}  // namespace kavri::server
