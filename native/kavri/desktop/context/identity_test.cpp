/*
 * Checks the version parser, the package identity, the updater settings and the window icon
 * against the values built into the program. The key check unwraps two layers of base64, first the
 * configured text into a key file and then that file's second line into raw key bytes, using a
 * decoder local to the tests. The icon check reads the program's icon file from the assets
 * directory named at compile time, so that directory must exist when the tests run.
 */
#include "kavri/desktop/context/identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "kavri/desktop/context/embedded_data.hpp"

namespace kavri::desktop {
namespace {

// Kept separate from `encode_base64` so that the encoder is not checked against itself. Each
// character adds six bits and a byte is taken out as soon as eight are held.
std::string decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // Padding ends the text and leftover bits are dropped: "TQ==" holds 12 bits, of which 8 become
    // "M" and 4 are ignored.
    if (c == '=') break;
    int v = value(c);
    // The marker is 9 characters long, so the size checks on decoded data fail when it comes back.
    if (v < 0) return "<invalid>";
    // The accumulator is never cleared. Old bits shift out at the top of the unsigned value, and
    // the 0xff mask below drops those still above the wanted byte.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

TEST(SemanticVersion, ParsesStrictly) {
  struct Case {
    const char* text;
    bool ok;
  };
  // "1.0.0-0a.x-y" passes because "0a" is not all digits, so the leading zero rule does not reach
  // it, while "1.2.3-01" fails by that rule. The last case does not fit in 64 bits.
  for (auto [text, ok] : std::initializer_list<Case>{{"0.1.103", true},
                                                     {"1.2.3-rc.1+build.5", true},
                                                     {"1.0.0-0a.x-y", true},
                                                     {"1.2", false},
                                                     {"1.2.3.4", false},
                                                     {"01.2.3", false},
                                                     {"1.2.3-01", false},
                                                     {"1.2.3-", false},
                                                     {"1.2.3+", false},
                                                     {"1.2.3-a..b", false},
                                                     {"1.2.x", false},
                                                     {"", false},
                                                     {"99999999999999999999.0.0", false}}) {
    EXPECT_EQ(parse_semantic_version(text).has_value(), ok) << text;
  }
  auto v = parse_semantic_version("1.2.3-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->pre_release, "rc.1");
  EXPECT_EQ(v->build, "build.5");
  EXPECT_EQ(v->to_string(), "1.2.3-rc.1+build.5");
  EXPECT_EQ(parse_semantic_version("1.2").error().to_string(),
            "parsing version \"1.2\": expected three dot-separated numbers");
}

TEST(Identity, PackageRunsAsTheParsedVersionWhileTheConfigKeepsTheText) {
  // Empty braces keep the default members of `IdentitySources`, so the version expected below is
  // the one written in the header and must change with it.
  auto package = build_package_identity({});
  ASSERT_TRUE(package);
  EXPECT_EQ(package->version, (SemanticVersion{0, 1, 103, "", ""}));
  EXPECT_EQ(package->version_text(), "0.1.103");
  EXPECT_EQ(package->name, "KavriCode");
  EXPECT_EQ(package->package_name, "kavri-desktop");
  EXPECT_EQ(package->authors, "");
  // Pins the length only; rewording the description to another length means changing this number.
  EXPECT_EQ(package->description.size(), 91u);

  auto config = build_application_config({}, {});
  EXPECT_EQ(config.version, "0.1.103");
  EXPECT_EQ(config.product_name, "KavriCode");
  EXPECT_FALSE(config.identifier.empty());
  EXPECT_TRUE(config.global_page_interface);
  EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/icon.png", "icons/icon.ico", "icons/icon.icns"}));

  IdentitySources two_numbers;
  two_numbers.version = "0.1";
  EXPECT_FALSE(build_package_identity(two_numbers));
}

TEST(Identity, UpdaterSettingsHoldTheFeedTemplateAndTheMinisignKey) {
  auto config = build_application_config({}, {});
  ASSERT_EQ(config.plugins.size(), 1u);
  const auto& updater = config.plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string& endpoint = config.updater_endpoint();
  // the maker's update host, never a placeholder
  EXPECT_EQ(endpoint, "https://update-feed.kavricode.app/apps/kavricode/kavri-desktop/{{target}}/{{arch}}/latest.json");
  EXPECT_EQ(endpoint.size(), 94u);

  const std::string& pubkey = config.updater_pubkey();
  // 152 characters are 38 groups of four, which without padding decode to 38 * 3 = 114 bytes.
  EXPECT_EQ(pubkey.size(), 152u);
  std::string file = decode_base64(pubkey);
  ASSERT_EQ(file.size(), 114u);
  EXPECT_EQ(file, embedded::update_key());
  // two lines, each ending in a line feed: the comment naming the key id, then the key itself
  auto first_end = file.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  std::string comment = file.substr(0, first_end);
  std::string key_line = file.substr(first_end + 1);
  ASSERT_TRUE(key_line.ends_with('\n'));
  // The line feed has to go before decoding, since the decoder answers "<invalid>" for a character
  // outside the alphabet.
  key_line.pop_back();
  std::string key_id = comment.substr(comment.rfind(' ') + 1);
  EXPECT_TRUE(comment.starts_with("untrusted comment: "));
  EXPECT_EQ(key_id.size(), 16u);
  std::string key = decode_base64(key_line);
  // A minisign public key is 2 algorithm bytes, 8 key id bytes and 32 key bytes, 42 in all.
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // the comment's id is the key's 8 id bytes, written most significant byte first
  std::string id_hex;
  // Bytes 2 to 9 hold the id with the least significant byte first, so the loop runs downwards.
  // The cast to unsigned char keeps bytes of 0x80 and above from giving a negative index into
  // `digits`.
  for (int i = 9; i >= 2; --i) {
    static constexpr char digits[] = "0123456789ABCDEF";
    id_hex += digits[static_cast<unsigned char>(key[i]) >> 4];
    id_hex += digits[static_cast<unsigned char>(key[i]) & 15];
  }
  EXPECT_EQ(key_id, id_hex);

  // Both replacements must come through unchanged; in particular the key is not encoded a second
  // time.
  IdentitySources test_build;
  test_build.update_endpoint = "http://127.0.0.1:9/feed.json";
  test_build.update_pubkey = "a2V5";
  auto replaced = build_application_config(test_build, {});
  EXPECT_EQ(replaced.updater_endpoint(), "http://127.0.0.1:9/feed.json");
  EXPECT_EQ(replaced.updater_pubkey(), "a2V5");
}

TEST(Identity, WindowIconIsTheFirstImageOfTheProgramIcon) {
  WindowIcon icon = default_window_icon();
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  EXPECT_EQ(icon.rgba.size(), 1024u);

  // the icon group holds seven PNG images, 16 to 256 pixels square, the 16-pixel one first
  std::ifstream in(std::filesystem::path(KAVRI_DESKTOP_ASSETS_DIR) / "icons" / "icon.ico", std::ios::binary);
  std::string ico{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // An icon directory is a 6-byte header followed by 16 bytes per image. A file that could not be
  // opened reads as empty and stops here, before the byte reads below.
  ASSERT_GE(ico.size(), 6u + 7 * 16);
  auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(ico[at]); };
  // Icon files store numbers with the least significant byte first.
  auto u32 = [&](std::size_t at) { return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24; };
  EXPECT_EQ(u8(4) | u8(5) << 8, 7);
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    // The width field is a single byte, in which 256 is stored as 0; hence the remainder.
    EXPECT_EQ(u8(entry), sizes[i] % 256);
    // The entry's last four bytes give the offset of its image, where the PNG signature must
    // stand.
    EXPECT_EQ(ico.substr(u32(entry + 12), 8), "\x89PNG\r\n\x1a\n");
  }
}

}  // namespace
}  // namespace kavri::desktop
