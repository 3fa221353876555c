// The desktop's network exposure, one per process: the record of the running network listener, the mode
// switch and its restore at start, Tailscale Serve and the advertised endpoints. The listener itself, the
// address enumeration, the `tailscale` runs and the HTTPS probe come in as functions, so everything here
// runs without a server or a network.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/desktop/exposure/exposure_settings.hpp"
#include "kavri/desktop/exposure/tailscale.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop::exposure {

struct ExposureDeps {
  std::filesystem::path state_dir;
  std::function<std::uint16_t()> local_port;  // the embedded server's loopback port
  std::function<std::vector<Ipv4>()> addresses = list_ipv4_addresses;
  // Starts a listener on 0.0.0.0, port 0; `on_end` runs when it ends by itself. Empty: none can start.
  std::function<support::Result<StartedListener>(std::function<void()> on_end)> start_listener = {};
  std::function<support::Result<TailscaleOutput>(const std::vector<std::string>&)> tailscale =
      [](const std::vector<std::string>& args) { return run_tailscale(args); };
  // Whether "{base}.well-known/kavricode/environment" answers below 400 within 2.5 s.
  std::function<bool(const std::string& base)> probe = {};
  // Where the failed restore is logged.
  std::function<void(std::string_view error)> warn = {};
};

// One GET with a 2.5 s overall limit.
bool probe_environment_descriptor(const std::string& base);

support::Json build_advertised_endpoint(std::string_view id, std::string_view label, const support::Json& provider,
                                        const std::string& http_base_url, std::string_view reachability,
                                        std::string_view status, std::string_view description, std::string_view source);
support::Json build_tailscale_provider();

class ExposureHost {
 public:
  explicit ExposureHost(ExposureDeps deps);
  ~ExposureHost();
  ExposureHost(const ExposureHost&) = delete;
  ExposureHost& operator=(const ExposureHost&) = delete;

  // `DesktopServerExposureState`; never fails.
  support::Json build_exposure_state();
  support::Result<support::Json> set_server_exposure_mode(std::string_view mode);
  support::Result<support::Json> set_tailscale_serve_enabled(const support::Json& input);
  // The `AdvertisedEndpoint` list; never fails.
  support::Json get_advertised_endpoints();
  // At start: brings the listener back when the stored mode asks for it and a network address is there
  // (without one it warns with the switch-on refusal and starts nothing).
  void restore_network_exposure();

  // The recorded network listener's port.
  std::optional<std::uint16_t> lan_listener_status();
  void stop_lan_listener();

 private:
  support::Result<std::uint16_t> start_lan_listener();

  ExposureDeps deps_;
  std::mutex switch_mutex_;  // one mode switch at a time; held across the start, unlike `lan_mutex_`
  std::mutex lan_mutex_;     // guards `lan_` only, never held across waiting
  struct LanListener {
    std::uint16_t port;
    std::function<void()> stop;
    std::uint64_t generation;
  };
  std::optional<LanListener> lan_;
  std::uint64_t generation_ = 0;
};

}  // namespace kavri::desktop::exposure
