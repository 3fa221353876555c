// A strict decoder of standard base64 (RFC 4648 alphabet with "+" and "/"): canonical "=" padding required,
// non-zero leftover bits refused, no character skipped. Failures read "Invalid symbol {byte}, offset {i}.",
// "Invalid input length: {n}", "Invalid last symbol {byte}, offset {i}." and "Invalid padding".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::server::methods {

// The exact number of bytes `text` decodes to when it is well-formed (an upper bound otherwise).
std::size_t base64_decoded_size(std::string_view text);

// Decodes `text` into `out` (replacing its contents), or fails with the message above.
std::expected<void, std::string> decode_base64_strict(std::string_view text, std::string& out);

// URL-safe base64 (RFC 4648 section 5) without "=" padding.
std::string base64url_unpadded(std::string_view bytes);

// Strict unpadded base64url: only the 64 URL-safe characters, no "=", no impossible length, no leftover bits.
std::optional<std::string> decode_base64url(std::string_view text);

}  // namespace kavri::server::methods
