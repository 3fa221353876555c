// The shared ground of network exposure: the settings file, the machine's IPv4 addresses and the rule that
// picks the one shown to other devices. Nothing is cached: every caller reads the file and the interfaces
// afresh.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/error.hpp"

namespace kavri::desktop::exposure {

inline constexpr std::string_view kExposureFileName = "desktop-exposure.json";
inline constexpr std::string_view kNetworkAccessible = "network-accessible";
inline constexpr std::string_view kLocalOnly = "local-only";

struct ExposureSettings {
  // Any stored text is kept; only "network-accessible" switches anything on.
  std::string mode = std::string(kLocalOnly);
  bool tailscale_serve_enabled = false;
  std::uint16_t tailscale_serve_port = 443;
  bool network_accessible() const { return mode == kNetworkAccessible; }
  friend bool operator==(const ExposureSettings&, const ExposureSettings&) = default;
};

// The file's body; every problem (no file, bad JSON, a missing, repeated or mistyped member, a port out of
// range) gives the defaults together.
ExposureSettings parse_exposure_settings(std::string_view text);
// Two-space indented, members in a fixed order, no line break at the end.
std::string exposure_settings_text(const ExposureSettings& settings);

ExposureSettings load_exposure_settings(const std::filesystem::path& state_dir);
// Written atomically; the error is "{path}: {system message}".
support::Result<void> save_exposure_settings(const std::filesystem::path& state_dir, const ExposureSettings& settings);

// A started network listener: its port and how to stop it (closing its accepted connections too).
struct StartedListener {
  std::uint16_t port = 0;
  std::function<void()> stop;
};

using Ipv4 = std::array<std::uint8_t, 4>;
std::string dotted(const Ipv4& address);
bool in_tailscale_range(const Ipv4& address);  // 100.64.0.0/10

// The IPv4 addresses of the interfaces that are up, in the system's order, loopback left out; empty when
// the enumeration fails.
std::vector<Ipv4> list_ipv4_addresses();

// A private-range address first (192.168/16, 172.16/12, 10/8 less 10.64/10), else the first outside
// 100.64/10, else none.
std::optional<Ipv4> pick_lan_address(const std::vector<Ipv4>& addresses);

}  // namespace kavri::desktop::exposure
