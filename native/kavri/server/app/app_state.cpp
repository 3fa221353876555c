#include "kavri/server/app/app_state.hpp"

#include <utility>

#include "kavri/server/methods/asset_urls.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/workspace/private_paths.hpp"

namespace kavri::server {

namespace {
SetOnce<std::filesystem::path>& state_dir_cell() {
  static SetOnce<std::filesystem::path> cell;
  return cell;
}
}  // namespace

std::optional<std::filesystem::path> process_state_dir() { return state_dir_cell().get(); }

std::shared_ptr<AppState> build_server_state(ServerRuntime runtime, ServerIdentity identity) {
  state_dir_cell().offer(identity.state_dir);
  auto state = std::make_shared<AppState>();
  state->auth = auth::load_auth_store(identity.state_dir);
  state->server_config_events = std::make_shared<ServerConfigEvents>(kServerConfigEventCapacity);
  mcp::set_mcp_environment_id(*runtime.mcp, identity.environment_id.str());
  state->method_hooks = methods::built_in_method_hooks();
  state->started_at = std::chrono::steady_clock::now();
  state->private_state_dir = std::make_shared<const workspace::PrivateDirectory>(identity.state_dir);
  state->asset_url_key = methods::load_asset_url_key(identity.state_dir);
  state->telemetry = telemetry::new_telemetry_sampler();
  state->runtime = std::move(runtime);
  state->config = std::move(identity);
  return state;
}

void publish_server_config_event(const AppState& state, std::string_view type, support::Json payload) {
  support::Json event = support::Json::object();
  event["payload"] = std::move(payload);
  event["type"] = std::string(type);
  event["version"] = 1;
  state.server_config_events->send(std::move(event));
}

}  // namespace kavri::server
