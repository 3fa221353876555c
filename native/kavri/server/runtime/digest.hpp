// Lower-case hex of bytes, and SHA-256 digests in that form: the one writer for token digests, link signatures
// and checksums.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kavri::server {

std::string lower_hex(std::span<const unsigned char> bytes);

// The 64 lower-case hex digits of the SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

}  // namespace kavri::server
