#include "kavri/server/qlix/sign_in_common.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdlib>

#include "kavri/server/methods/base64.hpp"
#include "kavri/server/qlix/built_in_addresses.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/random.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::qlix {

namespace {

// The 32 bytes of two fresh version-4 UUIDs in unpadded URL-safe base64.
std::string pkce_random_text() {
  std::array<std::byte, 32> bytes{};
  if (auto filled = support::default_random().fill(bytes); !filled)
    support::fatal("could not retrieve random bytes for a sign-in: " + filled.error().to_string());
  for (std::size_t at : {std::size_t{0}, std::size_t{16}}) {
    bytes[at + 6] = (bytes[at + 6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
    bytes[at + 8] = (bytes[at + 8] & std::byte{0x3F}) | std::byte{0x80};  // variant 10
  }
  return methods::base64url_unpadded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string sign_in_address_setting(const char* variable, std::string_view built_in) {
  if (test_addresses_allowed())
    if (const char* url = std::getenv(variable); url && !support::is_blank(url)) {
      std::string_view given(url);
      while (given.ends_with('/')) given.remove_suffix(1);
      return std::string(given);
    }
  return std::string(built_in);
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
    support::fatal("SHA-256 is not available");
  return methods::base64url_unpadded(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
}

PkceValues make_pkce_values() {
  PkceValues values;
  values.verifier = pkce_random_text();
  values.challenge = pkce_challenge(values.verifier);
  values.state = pkce_random_text();
  return values;
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string form_pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

SignInAddresses SignInAddresses::built_in() {
  return SignInAddresses{
      .vorn = sign_in_address_setting("KAVRICODE_VORN_SIGN_IN_URL", built_in_vorn_sign_in()),
      .claude_sign_in = sign_in_address_setting("KAVRICODE_CLAUDE_SIGN_IN_URL", "https://claude.ai"),
      .claude_console = sign_in_address_setting("KAVRICODE_CLAUDE_CONSOLE_URL", "https://console.anthropic.com"),
  };
}

std::int64_t pending_sign_in_clock_nanos() { return support::default_clock().now_unix_nanos(); }

}  // namespace kavri::server::qlix
