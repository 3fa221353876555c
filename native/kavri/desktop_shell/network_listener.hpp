// The network listener: the embedded server's router and state served a second time, on every IPv4
// interface at a port the system chooses, while the user has network access switched on.
#pragma once

#include <functional>

#include "kavri/desktop/commands/desktop_facilities.hpp"
#include "kavri/desktop_shell/embedded.hpp"

namespace kavri::desktop_shell {

inline constexpr std::string_view kExposureLogTarget = "kavri_desktop_lib::exposure";

class NetworkListener final : public desktop::ExposurePort {
 public:
  // `server` gives the embedded server once it runs, null before.
  explicit NetworkListener(std::function<const EmbeddedServer*()> server) : server_(std::move(server)) {}

  std::uint16_t local_port() override;
  // Stopping closes the listener and cuts the connections it accepted.
  support::Result<desktop::exposure::StartedListener> start_network_listener(std::function<void()> on_end) override;

 private:
  std::function<const EmbeddedServer*()> server_;
};

}  // namespace kavri::desktop_shell
