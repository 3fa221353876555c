// The one shared server state, built once at start and shared by the router, both socket framings, the
// method handlers and the background tasks. Members that change bring their own locks.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "kavri/server/app/tickets.hpp"
#include "kavri/server/auth/store.hpp"
#include "kavri/server/runtime/broadcast.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/telemetry/sampler.hpp"
#include "kavri/server/terminal/terminal_manager.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider {
struct ProviderReactor;
}

namespace kavri::server::methods {
struct MethodHooks;
}

namespace kavri::server::streams {
struct StreamHooks;
}

namespace kavri::server::workspace {
class PrivateDirectory;
class SearchSlots;
std::shared_ptr<SearchSlots> new_search_slots();
}  // namespace kavri::server::workspace

namespace kavri::server::preview {
class PreviewSessionStore;
std::shared_ptr<PreviewSessionStore> new_preview_session_store();
}  // namespace kavri::server::preview

namespace kavri::server::automation {
class AutomationBroker;
std::shared_ptr<AutomationBroker> new_automation_broker();
}  // namespace kavri::server::automation

namespace kavri::server {

// Filled once; later offers are dropped. Readers find it empty until then and never block for long.
template <class T>
class SetOnce {
 public:
  bool offer(T value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

using ServerConfigEvents = Broadcast<support::Json>;
inline constexpr std::size_t kServerConfigEventCapacity = 64;

struct AppState {
  ServerRuntime runtime;
  ServerIdentity config;
  TicketStore tickets;
  std::unique_ptr<auth::AuthStore> auth;
  // Empty until the reactor starts (never, when no Claude program was found); handlers that act on live
  // agent sessions take their no-reactor path meanwhile.
  SetOnce<std::shared_ptr<provider::ProviderReactor>> provider_reactor;
  std::shared_ptr<ServerConfigEvents> server_config_events;
  SetOnce<ListenAddr> listen_addr;
  // The subsystems that serve methods of the method table (server/methods/method_hooks.hpp).
  std::shared_ptr<const methods::MethodHooks> method_hooks;
  // The subsystems that serve stream methods (server/methods/streams/stream_hooks.hpp); none: the built-in ones.
  std::shared_ptr<const streams::StreamHooks> stream_hooks;
  // The per-thread terminals and their two channels.
  terminal::TerminalManager terminals;
  // Every thread's in-app browser tabs (memory only; a restart begins with a new epoch), and the broker
  // that routes agents' browser requests to the interface windows hosting those tabs.
  std::shared_ptr<preview::PreviewSessionStore> previews = preview::new_preview_session_store();
  std::shared_ptr<automation::AutomationBroker> automation = automation::new_automation_broker();
  std::chrono::steady_clock::time_point started_at;
  // How many find-in-files searches run at once, per client and in all (server/workspace/search_slots.hpp).
  std::shared_ptr<workspace::SearchSlots> searches = workspace::new_search_slots();
  // Keeps the state directory out of every workspace while this server lives.
  std::shared_ptr<const workspace::PrivateDirectory> private_state_dir;
  // The key of the signed asset URLs (server/methods/asset_urls.hpp), never the owner's token.
  std::string asset_url_key;
  // The one resource telemetry sampler; methods and streams reach telemetry only through it.
  telemetry::TelemetrySampler telemetry;
};

// The state directory for code that has no AppState at hand (the account pool, the Claude settings sync):
// empty until the first server state is built, then that state's directory for the life of the process.
std::optional<std::filesystem::path> process_state_dir();

// Makes every member around the replayed runtime and the identity; loads the auth store from the state
// directory. Cannot fail (the auth store deals with its own file problems).
std::shared_ptr<AppState> build_server_state(ServerRuntime runtime, ServerIdentity identity);

// Sends {"payload":..,"type":..,"version":1} to every open server-configuration stream; dropped when none
// is open.
void publish_server_config_event(const AppState& state, std::string_view type, support::Json payload);

}  // namespace kavri::server
