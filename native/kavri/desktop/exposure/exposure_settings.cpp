/*
 * Turns the exposure settings into JSON text and back, stores them in the state directory, and
 * finds the machine's IPv4 addresses. Loading passes the file's text to the parser, and saving
 * passes the built text to an atomic write. Reading reports no error and falls back to the
 * defaults, while saving hands its failure to the caller. The address functions share no state
 * with the settings: list_ipv4_addresses yields candidates in the form pick_lan_address ranks.
 */
#include "kavri/desktop/exposure/exposure_settings.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <set>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop::exposure {

using support::Json;

ExposureSettings parse_exposure_settings(std::string_view text) {
  // nlohmann keeps the last of repeated members; the callback sees every top-level key to refuse them.
  std::set<std::string> keys;
  bool repeated = false;
  // Depth 1 limits the check to the outer object's keys, so {"extra":{"mode":1},"mode":"x"} holds
  // no repeat. Returning true keeps every parsed value; the verdict travels through the captured
  // flag.
  const auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && !keys.insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  // With exceptions off, malformed or empty text comes back as a discarded value, which the next
  // line turns into the defaults.
  const Json body = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (repeated || body.is_discarded() || !body.is_object()) return {};
  const auto mode = body.find("mode");
  const auto enabled = body.find("tailscaleServeEnabled");
  const auto port = body.find("tailscaleServePort");
  if (mode == body.end() || !mode->is_string() || enabled == body.end() || !enabled->is_boolean() ||
      port == body.end() || !port->is_number_integer())
    return {};
  // For an unsigned value above the int64 range this reading wraps (18446744073709551615 becomes
  // -1), so the test below looks at the unsigned form first and uses port_value only for signed
  // numbers.
  const auto port_value = port->get<std::int64_t>();
  if (port->is_number_unsigned() ? port->get<std::uint64_t>() > 65535 : (port_value < 0 || port_value > 65535))
    return {};
  return {mode->get<std::string>(), enabled->get<bool>(), static_cast<std::uint16_t>(port_value)};
}

std::string exposure_settings_text(const ExposureSettings& settings) {
  support::JsonWriter writer;
  writer.begin_object()
      .member("mode", settings.mode)
      .member("tailscaleServeEnabled", settings.tailscale_serve_enabled)
      .member("tailscaleServePort", settings.tailscale_serve_port)
      .end_object();
  return contracts::pretty_json_text(writer.text());
}

ExposureSettings load_exposure_settings(const std::filesystem::path& state_dir) {
  auto text = support::read_file(state_dir / kExposureFileName);
  if (!text) return {};
  return parse_exposure_settings(*text);
}

support::Result<void> save_exposure_settings(const std::filesystem::path& state_dir, const ExposureSettings& settings) {
  const auto target = state_dir / kExposureFileName;
  auto written =
      support::write_file_atomically(target, exposure_settings_text(settings), support::TempName::replace_extension("tmp"));
  if (written) return {};
  // The page shows "{file}: {system message}", whichever step (temporary file, sync, rename) failed.
  const std::string text = written.error().to_string();
  // Keeps what follows the last ": ", so "rename: a.tmp: Permission denied" gives "Permission
  // denied" behind the target path. A text without that separator is kept whole.
  const auto cut = text.rfind(": ");
  return support::fail(target.string() + ": " + (cut == std::string::npos ? text : text.substr(cut + 2)));
}

std::string dotted(const Ipv4& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

bool in_tailscale_range(const Ipv4& a) { return a[0] == 100 && a[1] >= 64 && a[1] <= 127; }

std::vector<Ipv4> list_ipv4_addresses() {
  std::vector<Ipv4> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface may carry no address, so the null test must come before sa_family is read. The
    // AF_INET test is what makes the sockaddr_in cast below valid.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
    Ipv4 address;
    // sin_addr is in network byte order, so a plain copy puts the first octet in address[0] on any
    // machine.
    std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
    if (address[0] == 127) continue;
    found.push_back(address);
  }
  ::freeifaddrs(list);
  return found;
}

std::optional<Ipv4> pick_lan_address(const std::vector<Ipv4>& addresses) {
  const auto is_private = [](const Ipv4& a) {
    return (a[0] == 192 && a[1] == 168) || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) ||
           (a[0] == 10 && (a[1] < 64 || a[1] > 127));
  };
  for (const auto& a : addresses)
    if (is_private(a)) return a;
  for (const auto& a : addresses)
    if (!in_tailscale_range(a)) return a;
  return std::nullopt;
}

}  // namespace kavri::desktop::exposure
