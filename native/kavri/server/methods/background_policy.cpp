#include "kavri/server/methods/background_policy.hpp"

#include <boost/asio/awaitable.hpp>

#include "kavri/core/time/time.hpp"
#include "kavri/server/methods/vcs_availability.hpp"

namespace kavri::server::methods {

using support::Json;

support::Json background_policy() {
  Json host = Json::object();
  host["source"] = "unknown";
  host["idle"] = "unknown";
  host["idleSeconds"] = nullptr;
  host["locked"] = "unknown";
  host["suspended"] = false;
  host["onBattery"] = "unknown";
  host["lowPowerMode"] = "unknown";
  host["thermalState"] = "unknown";
  host["stale"] = false;
  host["updatedAt"] = core::now_iso();

  Json policy = Json::object();
  policy["hostPower"] = std::move(host);
  policy["leases"] = Json::array();
  // One foreground client is always reported, although no lease is held, so that clients never throttle.
  policy["activeForegroundLeaseCount"] = 1;
  policy["activeScopeKeys"] = Json::array();
  policy["shouldRunOpportunisticWork"] = true;
  policy["updatedAt"] = core::now_iso();
  return policy;
}

void add_server_status_hook(MethodHooks& hooks) {
  hooks.server_status_method = [](std::shared_ptr<AppState>, std::string method,
                                  support::Json) -> boost::asio::awaitable<MethodResult> {
    if (method == "server.getBackgroundPolicy") co_return background_policy();
    Json found = co_await vcs_availability();
    co_return found;
  };
}

}  // namespace kavri::server::methods
