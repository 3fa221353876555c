/*
 * Keeps the record of one network listener and turns stored settings, local addresses and that
 * record into the JSON the desktop shows. Settings are loaded from the state directory on each
 * call, so the file, not the object, is the source of the mode. A mode switch and the restore at
 * start hold `switch_mutex_` from the first check to the end, while `lan_mutex_` is taken briefly
 * around the record. The listener, the CLI and the probe are reached through `deps_`.
 */
#include "kavri/desktop/exposure/exposure_host.hpp"

#include <curl/curl.h>

#include <memory>

namespace kavri::desktop::exposure {

using support::Json;

namespace {
constexpr std::string_view kNoAddress = "No reachable network address is available for desktop network access.";

support::Json core_provider() {
  return Json{{"id", "desktop-core"}, {"isAddon", false}, {"kind", "core"}, {"label", "KavriCode desktop"}};
}
}  // namespace

// `base` must end in "/", since the path is appended as it stands. Redirects are not followed, so
// a 302 counts as an answer, while a 404 does not.
bool probe_environment_descriptor(const std::string& base) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return false;
  const std::string url = base + ".well-known/kavricode/environment";
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Limits the whole transfer, name lookup and connecting included.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 2500L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // The body is not read.
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  // The callback claims every byte as taken; a smaller count would end the transfer with a write
  // error. A body that is still arriving at the limit also gives false, whatever its status.
  if (curl_easy_perform(curl.get()) != CURLE_OK) return false;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  return status > 0 && status < 400;
}

Json build_advertised_endpoint(std::string_view id, std::string_view label, const Json& provider,
                               const std::string& http_base_url, std::string_view reachability, std::string_view status,
                               std::string_view description, std::string_view source) {
  std::string ws = http_base_url;
  if (auto at = ws.find("http"); at != std::string::npos) ws.replace(at, 4, "ws");
  return Json{{"id", id},
              {"label", label},
              {"provider", provider},
              {"httpBaseUrl", http_base_url},
              {"wsBaseUrl", ws},
              {"reachability", reachability},
              {"status", status},
              {"description", description},
              {"source", source}};
}

Json build_tailscale_provider() {
  return Json{{"id", "tailscale"}, {"isAddon", true}, {"kind", "private-network"}, {"label", "Tailscale"}};
}

// Fills in the real probe when none is given, so the endpoint list can call it without a check.
// `local_port` has no default and must be supplied by the caller.
ExposureHost::ExposureHost(ExposureDeps deps) : deps_(std::move(deps)) {
  if (!deps_.probe) deps_.probe = probe_environment_descriptor;
}

// `on_end` holds a bare `this`, so a running listener is stopped before the members go away.
ExposureHost::~ExposureHost() { stop_lan_listener(); }

std::optional<std::uint16_t> ExposureHost::lan_listener_status() {
  std::lock_guard lock(lan_mutex_);
  if (!lan_) return std::nullopt;
  return lan_->port;
}

// Takes the record out under the lock and stops the listener after releasing it. Stopping may wait
// for a listener whose `on_end` needs the same mutex, which would deadlock if it were held. A
// second call finds no record, so each listener is stopped at most once.
void ExposureHost::stop_lan_listener() {
  std::optional<LanListener> taken;
  {
    std::lock_guard lock(lan_mutex_);
    taken.swap(lan_);
  }
  if (taken && taken->stop) taken->stop();
}

// The caller must hold `switch_mutex_`: the check for a running listener and the recording of a
// new one are separate steps, and two callers could otherwise both start one.
support::Result<std::uint16_t> ExposureHost::start_lan_listener() {
  if (auto port = lan_listener_status()) return *port;
  std::uint64_t generation;
  {
    std::lock_guard lock(lan_mutex_);
    // Drawn before the start because `on_end` has to carry it.
    generation = ++generation_;
  }
  // A listener that ends by itself is forgotten, so the next switch-on starts a new one.
  auto on_end = [this, generation] {
    std::lock_guard lock(lan_mutex_);
    // Only the listener's own record is erased. If listener 1 was stopped and listener 2 recorded,
    // a late end of 1 finds generation 2 and leaves it alone.
    if (lan_ && lan_->generation == generation) lan_.reset();
  };
  if (!deps_.start_listener) return std::unexpected(support::Error("network listener did not start"));
  // Runs without `lan_mutex_`, so the port can still be queried while the start is waiting.
  auto started = deps_.start_listener(std::move(on_end));
  // The cause is replaced by this fixed text; "bind: address in use" does not reach the caller.
  if (!started) return std::unexpected(support::Error("network listener did not start"));
  std::lock_guard lock(lan_mutex_);
  lan_ = LanListener{started->port, std::move(started->stop), generation};
  return started->port;
}

Json ExposureHost::build_exposure_state() {
  const auto settings = load_exposure_settings(deps_.state_dir);
  const auto port = lan_listener_status();
  Json endpoint = nullptr, host = nullptr;
  if (settings.network_accessible()) {
    // The host needs the mode and a picked address, the URL also a running listener. With the mode
    // on but no listener, the host is shown and the URL is null.
    if (auto picked = pick_lan_address(deps_.addresses())) {
      host = dotted(*picked);
      if (port) endpoint = "http://" + dotted(*picked) + ":" + std::to_string(*port);
    }
  }
  return Json{{"mode", settings.mode},
              {"endpointUrl", endpoint},
              {"advertisedHost", host},
              {"tailscaleServeEnabled", settings.tailscale_serve_enabled},
              {"tailscaleServePort", settings.tailscale_serve_port}};
}

support::Result<Json> ExposureHost::set_server_exposure_mode(std::string_view mode) {
  std::lock_guard serial(switch_mutex_);
  auto settings = load_exposure_settings(deps_.state_dir);
  // Exact comparison: any other text, even with different capitals, switches off.
  const bool on = mode == kNetworkAccessible;
  if (!on) {
    stop_lan_listener();
  } else {
    // Checked before the start, so a refusal opens no port. The mode is written only after the
    // listener runs, so a failed start leaves the stored mode as it was.
    if (!pick_lan_address(deps_.addresses())) return std::unexpected(support::Error(std::string(kNoAddress)));
    if (auto started = start_lan_listener(); !started) return std::unexpected(started.error());
  }
  settings.mode = on ? kNetworkAccessible : kLocalOnly;
  if (auto saved = save_exposure_settings(deps_.state_dir, settings); !saved) return std::unexpected(saved.error());
  return build_exposure_state();
}

void ExposureHost::restore_network_exposure() {
  std::lock_guard serial(switch_mutex_);
  if (!load_exposure_settings(deps_.state_dir).network_accessible()) return;
  // As when switching on: without a network address there is nobody to serve, and every interface would
  // be opened for nothing. The stored mode stays, so a later start with a network brings it back.
  if (!pick_lan_address(deps_.addresses())) {
    if (deps_.warn) deps_.warn(kNoAddress);
    return;
  }
  // A failure is only reported; the stored mode is not touched, so the next start tries again.
  if (auto started = start_lan_listener(); !started && deps_.warn) deps_.warn(started.error().to_string());
}

support::Result<Json> ExposureHost::set_tailscale_serve_enabled(const Json& input) {
  const auto read = read_tailscale_serve_input(input);
  auto settings = load_exposure_settings(deps_.state_dir);
  // Kept when switching off too. Without a port in the input, the stored one is used for the
  // command.
  if (read.port) settings.tailscale_serve_port = *read.port;
  const auto ran = deps_.tailscale(tailscale_serve_args(read.enabled, settings.tailscale_serve_port, deps_.local_port()));
  // Two kinds of failure: the command could not be run to its end, or it ended with an error code
  // and its stderr is made into the message. Both return before the save, so the stored settings
  // still describe the last successful run.
  if (!ran) return std::unexpected(ran.error());
  if (ran->exit_code != 0) return std::unexpected(support::Error(tailscale_failure_message(ran->err)));
  settings.tailscale_serve_enabled = read.enabled;
  if (auto saved = save_exposure_settings(deps_.state_dir, settings); !saved) return std::unexpected(saved.error());
  return build_exposure_state();
}

Json ExposureHost::get_advertised_endpoints() {
  const auto settings = load_exposure_settings(deps_.state_dir);
  const std::uint16_t local = deps_.local_port();
  const auto lan = lan_listener_status();
  Json list = Json::array();
  const std::string loopback = "http://127.0.0.1:" + std::to_string(local);
  list.push_back(build_advertised_endpoint("desktop-loopback:" + std::to_string(local), "This machine", core_provider(),
                                           loopback, "loopback", "available", "Loopback endpoint for this desktop app.",
                                           "desktop-core"));
  // Both kinds of record below need the mode, a picked address and a running listener. A Tailscale
  // address alone is not picked, so it is not listed without a local network address beside it.
  if (settings.network_accessible()) {
    if (auto picked = pick_lan_address(deps_.addresses()); picked && lan) {
      const std::string base = "http://" + dotted(*picked) + ":" + std::to_string(*lan);
      list.push_back(build_advertised_endpoint("desktop-lan:" + base, "Local network", core_provider(), base, "lan",
                                               "available", "Reachable from devices on the same network.",
                                               "desktop-core"));
      for (const auto& address : deps_.addresses()) {
        if (!in_tailscale_range(address)) continue;
        // The listener is bound to all interfaces, so the same port serves each address.
        const std::string ip_base = "http://" + dotted(address) + ":" + std::to_string(*lan);
        list.push_back(build_advertised_endpoint("tailscale-ip:" + ip_base, "Tailscale IP", build_tailscale_provider(),
                                                 ip_base, "private-network", "available",
                                                 "Reachable from devices on the same Tailnet.", "desktop-addon"));
      }
    }
  }
  if (settings.tailscale_serve_enabled) {
    std::optional<std::string> name;
    // The CLI is run only when Serve is on. A failed run, an error code or a missing name leaves
    // the record out, and the rest of the list is still returned.
    if (auto status = deps_.tailscale({"status", "--json"}); status && status->exit_code == 0)
      name = dns_name_from_status(status->out);
    if (name) {
      // 443 is the default port of https and is left out; 8443 would be written as ":8443". The
      // final slash is what the probe needs to append its path.
      const std::string base = settings.tailscale_serve_port == 443
                                   ? "https://" + *name + "/"
                                   : "https://" + *name + ":" + std::to_string(settings.tailscale_serve_port) + "/";
      // The answer changes only the status: an address that does not answer is still listed. The
      // call may block for the probe's time limit.
      const bool answers = deps_.probe(base);
      list.push_back(build_advertised_endpoint("tailscale-https:" + base, "Tailscale (HTTPS)", build_tailscale_provider(),
                                               base, "private-network", answers ? "available" : "unavailable",
                                               "Served over HTTPS by Tailscale Serve.", "desktop-addon"));
    }
  }
  return list;
}

}  // namespace kavri::desktop::exposure
