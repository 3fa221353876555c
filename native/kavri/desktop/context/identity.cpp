/*
 * Builds the identity values the desktop program carries. The version text goes through a strict
 * parser for the package identity, while the configuration keeps the same text unparsed, so a bad
 * version fails only on the package path and the configuration builder returns a plain value. The
 * update feed address and public key come from the caller's sources when given and from built-in
 * values otherwise. The configuration's maps share one seed that the caller passes in.
 */
#include "kavri/desktop/context/identity.hpp"

#include <charconv>

#include "kavri/desktop/context/embedded_data.hpp"

#ifndef KAVRI_DESKTOP_UPDATE_ENDPOINT
#define KAVRI_DESKTOP_UPDATE_ENDPOINT \
  "https://update-feed.kavricode.app/apps/kavricode/kavri-desktop/{{target}}/{{arch}}/latest.json"
#endif
#ifndef KAVRI_DESKTOP_UPDATE_PUBKEY
#define KAVRI_DESKTOP_UPDATE_PUBKEY ""
#endif

namespace kavri::desktop {

namespace {

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// The loop passes over an empty text without objecting, so the last test is what rejects it, as
// for the middle part of "1..2".
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

support::Result<std::uint64_t> parse_core_number(std::string_view part, std::string_view what) {
  if (!all_digits(part)) return support::fail("invalid " + std::string(what) + " number \"" + std::string(part) + "\"");
  if (part.size() > 1 && part[0] == '0')
    return support::fail(std::string(what) + " number \"" + std::string(part) + "\" has a leading zero");
  std::uint64_t value = 0;
  // Only digits get this far, so the conversion can fail only on a value above 64 bits. That is
  // why the message below can say "too large", as for 99999999999999999999.
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size())
    return support::fail(std::string(what) + " number \"" + std::string(part) + "\" is too large");
  return value;
}

// `numeric_rule` is on for pre-release lists and off for build lists: "01" is refused after "-"
// but accepted after "+".
support::Result<void> check_identifiers(std::string_view list, std::string_view what, bool numeric_rule) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = list.find('.', start);
    std::string_view id = list.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return support::fail("empty " + std::string(what) + " identifier");
    for (char c : id)
      if (!is_ident_char(c))
        return support::fail("invalid character in " + std::string(what) + " identifier \"" + std::string(id) + "\"");
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
      return support::fail(std::string(what) + " identifier \"" + std::string(id) + "\" has a leading zero");
    // The end is tested after the checks so that the last identifier is checked too. A trailing
    // dot sets `start` to the list's length, and the next round then finds an empty identifier and
    // fails.
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

support::Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto failed = [&](support::Error e) {
    return std::unexpected(std::move(e).context("parsing version \"" + std::string(text) + "\""));
  };
  SemanticVersion v;
  std::string_view rest = text;
  // The build part must come off first because its identifiers may hold hyphens: in "1.0.0+a-b"
  // the hyphen must not open a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (auto ok = check_identifiers(v.build, "build", false); !ok) return failed(ok.error());
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen splits. "1.0.0-0a.x-y" leaves "1.0.0" and the pre-release "0a.x-y".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    if (auto ok = check_identifiers(v.pre_release, "pre-release", true); !ok) return failed(ok.error());
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  const char* names[3] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return failed(support::Error("expected three dot-separated numbers"));
    auto n = parse_core_number(rest.substr(0, dot), names[i]);
    if (!n) return failed(n.error());
    *parts[i] = *n;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return v;
}

std::size_t SeededHash::operator()(const std::string& s) const noexcept {
  // FNV-1a over the seed, the text and the seed again; collisions only cost time here.
  std::uint64_t h = 0xcbf29ce484222325ull ^ k0;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= k1;
  h *= 0x100000001b3ull;
  // Folds high bits into the low ones, which also keeps them in play where size_t is narrower than
  // 64 bits.
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// The reference points into `plugins`, so it must not outlive the configuration or a change to
// that entry.
const std::string& ApplicationConfig::updater_endpoint() const {
  return plugins.at("updater").at("endpoints").at(0).get_ref<const std::string&>();
}
const std::string& ApplicationConfig::updater_pubkey() const {
  return plugins.at("updater").at("pubkey").get_ref<const std::string&>();
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as `i + 2 < size` because `size - 2` would wrap around for an input of zero or one
  // byte.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += digits[(n >> 6) & 63];
    out += digits[n & 63];
  }
  // At most two bytes are left here. One byte gives two digits and "==", so "M" becomes "TQ==";
  // two give three digits and "=", so "Ma" becomes "TWE=".
  if (i + 1 == bytes.size()) {
    std::uint32_t n = bytes[i] << 16;
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += digits[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

ApplicationConfig build_application_config(const IdentitySources& sources, SeededHash seed) {
  ApplicationConfig config;
  config.product_name = "KavriCode";
  config.version = std::string(sources.version);
  config.identifier = "dev.kavricode.desktop";
  config.frontend_dist = "../../apps/web/dist";
  config.bundle_icons = {"icons/icon.png", "icons/icon.ico", "icons/icon.icns"};

  // A default-made map would hash with a zero seed. Assigning a map built this way carries its
  // seeded hasher along.
  auto empty_map = [&] { return SeededPathMap(0, seed); };
  config.linux_bundle.deb_files = empty_map();
  config.linux_bundle.rpm_files = empty_map();
  config.linux_bundle.appimage_files = empty_map();
  config.macos_bundle.files = empty_map();

  std::string endpoint(sources.update_endpoint.empty() ? std::string_view(KAVRI_DESKTOP_UPDATE_ENDPOINT)
                                                       : sources.update_endpoint);
  std::string pubkey;
  // The caller's key wins, then the build-time key, then the embedded one. The first two are
  // stored as they stand and so must already be base64; only the embedded key file is encoded
  // here.
  if (!sources.update_pubkey.empty()) pubkey = std::string(sources.update_pubkey);
  else if (std::string_view(KAVRI_DESKTOP_UPDATE_PUBKEY).empty()) {
    auto key = embedded::update_key();
    pubkey = encode_base64({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  } else {
    pubkey = KAVRI_DESKTOP_UPDATE_PUBKEY;
  }
  config.plugins = SeededMap(0, seed);
  support::Json updater = support::Json::object();
  updater["endpoints"] = support::Json::array({endpoint});
  updater["pubkey"] = pubkey;
  config.plugins.emplace("updater", std::move(updater));
  return config;
}

support::Result<PackageIdentity> build_package_identity(const IdentitySources& sources) {
  std::string name = "KavriCode";
  std::string version_text(sources.version);
  auto version = parse_semantic_version(version_text);
  if (!version) return std::unexpected(version.error());
  return PackageIdentity{
      .name = std::move(name),
      .version = std::move(*version),
      .authors = "",
      .description = "The KavriCode desktop shell, which embeds the KavriCode server and hosts its web interface.",
      .package_name = "kavri-desktop",
  };
}

// The span refers to the embedded pixels without copying them. Width and height are fixed here
// while the length comes from the data, so the three must agree: 16 * 16 * 4 = 1024 bytes.
WindowIcon default_window_icon() {
  auto pixels = embedded::window_icon_rgba();
  return WindowIcon{16, 16, {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size()}};
}

}  // namespace kavri::desktop
