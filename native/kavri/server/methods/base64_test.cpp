#include "kavri/server/methods/base64.hpp"

#include <gtest/gtest.h>

namespace kavri::server::methods {
namespace {

TEST(Base64, DecodesCanonicalInput) {
  struct Case {
    std::string_view text;
    std::string_view bytes;
  };
  const Case cases[] = {{"", ""},         {"QQ==", "A"},         {"QUI=", "AB"},  {"QUJD", "ABC"},
                        {"QUJDRA==", "ABCD"}, {"+/+/", "\xfb\xff\xbf"}, {"AAAA", std::string_view("\0\0\0", 3)}};
  for (const auto& c : cases) {
    std::string out = "stale";
    auto decoded = decode_base64_strict(c.text, out);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(out, c.bytes) << c.text;
    EXPECT_EQ(base64_decoded_size(c.text), c.bytes.size()) << c.text;
  }
}

TEST(Base64, RefusesWithTheDecoderTexts) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"QUI", "Invalid padding"},
      {"QQ", "Invalid padding"},
      {"QQ=", "Invalid padding"},
      {"QUJDRA", "Invalid padding"},
      {"Q", "Invalid input length: 1"},
      {"QUJDR", "Invalid input length: 5"},
      {"QUJD\n", "Invalid symbol 10, offset 4."},
      {"QU\nJD", "Invalid symbol 10, offset 2."},
      {"Q!JD\n", "Invalid symbol 10, offset 4."},  // a stray final byte is named first
      {"QUJD,QUJD", "Invalid symbol 44, offset 4."},
      {"QUJD QUJD", "Invalid symbol 32, offset 4."},
      {"QUJ-", "Invalid symbol 45, offset 3."},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Q===", "Invalid symbol 61, offset 1."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {"QQ==QUJD", "Invalid symbol 61, offset 2."},
      {"QQ===", "Invalid symbol 61, offset 2."},
  };
  for (const auto& c : cases) {
    std::string out;
    auto decoded = decode_base64_strict(c.text, out);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
  for (std::size_t len = 0; len <= bytes.size(); ++len) {
    std::string text;
    for (std::size_t i = 0; i < len; i += 3) {
      const std::size_t n = std::min<std::size_t>(3, len - i);
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < 3; ++k)
        v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
      for (std::size_t k = 0; k < 4; ++k) text.push_back(k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=');
    }
    std::string out;
    ASSERT_TRUE(decode_base64_strict(text, out)) << len;
    EXPECT_EQ(out, bytes.substr(0, len));
  }
}

}  // namespace
}  // namespace kavri::server::methods
