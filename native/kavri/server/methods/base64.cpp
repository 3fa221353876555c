#include "kavri/server/methods/base64.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kavri::server::methods {

namespace {

constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr auto kTable = decode_table();

std::uint8_t lookup(char c) { return kTable[static_cast<unsigned char>(c)]; }

std::string invalid_symbol(std::size_t offset, char c) {
  return "Invalid symbol " + std::to_string(static_cast<unsigned>(static_cast<unsigned char>(c))) + ", offset " +
         std::to_string(offset) + ".";
}

}  // namespace

std::size_t base64_decoded_size(std::string_view text) {
  std::size_t size = text.size() / 4 * 3;
  if (text.size() % 4 == 0 && !text.empty()) {
    if (text.back() == kPad) --size;
    if (text.size() >= 2 && text[text.size() - 2] == kPad) --size;
  } else {
    size += text.size() % 4;  // an upper bound for input that will not decode
  }
  return size;
}

std::expected<void, std::string> decode_base64_strict(std::string_view text, std::string& out) {
  const std::size_t rem = text.size() % 4;
  // A stray last byte (a line end, say) is named before anything else.
  if (rem == 1) {
    const char last = text.back();
    if (last != kPad && lookup(last) == kInvalid) return std::unexpected(invalid_symbol(text.size() - 1, last));
  }
  // Every whole quad but the last (which may hold padding) is plain symbols.
  std::size_t body = text.size() - rem;
  if (rem == 0 && body >= 4) body -= 4;

  out.resize(body / 4 * 3 + 3);
  char* dst = out.data();
  const char* src = text.data();
  for (std::size_t i = 0; i < body; i += 4) {
    const std::uint8_t a = lookup(src[i]), b = lookup(src[i + 1]), c = lookup(src[i + 2]), d = lookup(src[i + 3]);
    if (((a | b | c | d) & 0xc0) != 0) {
      for (std::size_t k = i; k < i + 4; ++k)
        if (lookup(src[k]) == kInvalid) return std::unexpected(invalid_symbol(k, src[k]));
    }
    const std::uint32_t n = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    dst[0] = static_cast<char>(n >> 16);
    dst[1] = static_cast<char>(n >> 8);
    dst[2] = static_cast<char>(n);
    dst += 3;
  }

  // The last, possibly partial or padded, quad.
  std::array<std::uint8_t, 4> morsels{};
  std::size_t count = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  char last_symbol = 0;
  for (std::size_t k = body; k < text.size(); ++k) {
    const char ch = text[k];
    if (ch == kPad) {
      if (k - body < 2) return std::unexpected(invalid_symbol(k, ch));
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    if (pads > 0) return std::unexpected(invalid_symbol(first_pad, kPad));
    const std::uint8_t m = lookup(ch);
    if (m == kInvalid) return std::unexpected(invalid_symbol(k, ch));
    last_symbol = ch;
    morsels[count++] = m;
  }
  if (!text.empty() && count < 2) return std::unexpected("Invalid input length: " + std::to_string(body + count));
  if ((pads + count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  const std::size_t tail_bytes = count * 6 / 8;
  const std::uint32_t n = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                          (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  const std::uint32_t unused = tail_bytes >= 4 ? 0 : (~std::uint32_t{0} >> (tail_bytes * 8));
  if ((n & unused) != 0) {
    return std::unexpected("Invalid last symbol " +
                           std::to_string(static_cast<unsigned>(static_cast<unsigned char>(last_symbol))) +
                           ", offset " + std::to_string(body + count - 1) + ".");
  }
  for (std::size_t k = 0; k < tail_bytes; ++k) *dst++ = static_cast<char>(n >> (24 - 8 * k));
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return {};
}

std::string base64url_unpadded(std::string_view bytes) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto n = (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16) |
                   (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const auto n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    const auto n = (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16) |
                   (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}


// Strict base64url without padding: only the 64 URL-safe characters, no leftover bits.
std::optional<std::string> decode_base64url(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}


}  // namespace kavri::server::methods
