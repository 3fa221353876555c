// The desktop program's fixed identity: its configuration record, the package identity it runs as and the
// default window icon. Everything is decided when the program is built; nothing is read at run time.
//
// How the shell uses it: through `ApplicationContext` (application_context.hpp), `context.config` gives the
// product name, the identifier and the "updater" plugin settings (`updater_endpoint()`, `updater_pubkey()`)
// for its update service; `context.package.version_text()` is what "plugin:app|version" answers;
// `context.default_window_icon` holds 16 x 16 RGBA pixels (rows from the top) for gtk_window_set_icon.
//
// A test build may replace the update feed address and the public key with the CMake options
// KAVRI_DESKTOP_UPDATE_ENDPOINT and KAVRI_DESKTOP_UPDATE_PUBKEY.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop {

// A semantic version (Semantic Versioning 2.0.0).
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty: none
  std::string build;        // empty: none

  // "1.2.3-rc.1+b5".
  std::string to_string() const;
  bool operator==(const SemanticVersion&) const = default;
};

// Strict parse: three numbers without leading zeros, optional "-" pre-release identifiers (numeric ones
// without leading zeros) and "+" build identifiers, each identifier non-empty [0-9A-Za-z-].
support::Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Hash of the configuration's string-keyed maps, keyed with a seed the builder takes once from the system's
// random source, so their iteration order may differ between starts while their values never do.
struct SeededHash {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  std::size_t operator()(const std::string& s) const noexcept;
};
using SeededMap = std::unordered_map<std::string, support::Json, SeededHash>;
using SeededPathMap = std::unordered_map<std::string, std::string, SeededHash>;

struct ApplicationConfig {
  // identity
  std::string product_name;
  std::string version;  // kept as text
  std::string identifier;

  // application section
  bool global_page_interface = true;
  bool macos_private_api = false;
  bool linux_application_id = false;
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::vector<std::string> asset_protocol_scope;  // empty

  // build section
  std::string frontend_dist;
  bool remove_unused_commands = false;

  // bundle section: the icon files in order, then the packaging defaults that are present
  std::vector<std::string> bundle_icons;
  struct Windows {
    std::string webview_install_mode = "downloadBootstrapper";
    bool webview_install_silent = true;
    bool allow_downgrades = true;
  } windows_bundle;
  struct Linux {
    std::string rpm_release = "1";
    SeededPathMap deb_files, rpm_files, appimage_files;
  } linux_bundle;
  struct MacOs {
    std::string minimum_system_version = "10.13";
    bool hardened_runtime = true;
    std::uint32_t dmg_width = 660, dmg_height = 400;
    std::int32_t dmg_app_x = 180, dmg_app_y = 170;
    std::int32_t dmg_applications_x = 480, dmg_applications_y = 170;
    SeededPathMap files;
  } macos_bundle;
  std::string ios_minimum_system_version = "14.0";
  std::uint32_t android_min_sdk = 24;
  std::optional<std::uint32_t> android_version_code;

  // plugin section: one entry, "updater" = {"endpoints": [template], "pubkey": base64 text}
  SeededMap plugins;

  const std::string& updater_endpoint() const;
  const std::string& updater_pubkey() const;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;

  std::string version_text() const { return version.to_string(); }
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // static data, width * height * 4 bytes
};

// The built-in values (a test may pass other texts to see a failure).
struct IdentitySources {
  std::string_view version = "0.1.103";
  // empty: the built-in ones
  std::string_view update_endpoint;
  std::string_view update_pubkey;
};

ApplicationConfig build_application_config(const IdentitySources& sources, SeededHash seed);
// Fails with the version parser's error.
support::Result<PackageIdentity> build_package_identity(const IdentitySources& sources);
WindowIcon default_window_icon();

// Standard base64 with padding, used for the public key text.
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace kavri::desktop
