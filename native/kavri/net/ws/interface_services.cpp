/*
 * Builds the table of calls that the interface framing makes outside itself, and starts a
 * connection with it. One default table is made per process and shared read-only. Each connection
 * copies that table, replaces the two dispatch entries with versions that carry its own principal,
 * and passes the copy to the four-argument run_interface_connection. The other entries stay as the
 * defaults set them.
 */
#include "kavri/net/ws/interface_services.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "kavri/net/ws/interface_connection.hpp"
#include "kavri/net/ws/vcs_status.hpp"
#include "kavri/server/auth/access_snapshot.hpp"
#include "kavri/server/config/server_config.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/config/settings_defaults.hpp"
#include "kavri/server/workspace/project_directory.hpp"

namespace kavri::net {

// The function-local static is built on the first call, and concurrent first callers wait for it,
// so all callers get the same table.
std::shared_ptr<const InterfaceServices> default_interface_services() {
  static const std::shared_ptr<const InterfaceServices> services = [] {
    auto s = std::make_shared<InterfaceServices>();
    // No caller is passed here, so a connection that needs one must replace both this entry and
    // start_stream.
    s->call_method = [](std::shared_ptr<server::AppState> state, std::string method, support::Json payload) {
      return dispatch_rpc_method(std::move(state), std::move(method), std::move(payload));
    };
    s->start_stream = [](std::shared_ptr<server::AppState> state, const std::string& method, support::Json payload,
                         StreamItems::Sender items, boost::asio::any_io_executor executor) {
      return dispatch_stream_method(std::move(state), method, std::move(payload), std::move(items),
                                    std::move(executor));
    };
    s->build_server_config = [](const server::ServerIdentity& identity) {
      return server::config::build_server_config(identity);
    };
    s->load_server_settings = [](const server::ServerIdentity& identity) {
      return server::config::load_server_settings(identity);
    };
    s->resolve_project_directory = [](const server::AppState& state,
                                      const std::string& cwd) -> std::expected<std::string, server::RpcError> {
      // On failure the RpcError is moved out unchanged; on success the resolved path is returned
      // as text, not the cwd the client sent.
      auto dir = server::resolve_project_directory(state.runtime, cwd);
      if (!dir) return std::unexpected(std::move(dir.error()));
      return dir->string();
    };
    // Copying the table copies only this pointer, so connections share one set of watchers instead
    // of each polling for itself.
    s->vcs_watchers = VcsStatusWatchers::create([](const std::string& dir) { return read_vcs_status(dir); },
                                                [](const std::string& dir) { return vcs_status_root(dir); },
                                                kVcsPollInterval);
    s->build_access_snapshot = [](const server::auth::AuthStore& store,
                                  const std::optional<std::string>& session_id) {
      return server::auth::build_auth_access_snapshot(store, session_id);
    };
    return std::shared_ptr<const InterfaceServices>(std::move(s));
  }();
  return services;
}

boost::asio::awaitable<void> run_interface_connection(std::shared_ptr<WsConnection> socket,
                                                      std::shared_ptr<server::AppState> state,
                                                      server::auth::AuthPrincipal access) {
  // This connection's copy hands its principal to the handlers that tie their effect to the caller.
  auto services = std::make_shared<InterfaceServices>(*default_interface_services());
  // Must copy access, not move it: access is still needed for the final call below.
  auto caller = std::make_shared<const server::auth::AuthPrincipal>(access);
  // Captures the shared pointer by value, so the principal lives as long as any copy of this
  // function, even past this coroutine's frame.
  services->call_method = [caller](std::shared_ptr<server::AppState> state, std::string method, support::Json payload) {
    return dispatch_rpc_method(std::move(state), std::move(method), std::move(payload), caller);
  };
  services->start_stream = [caller](std::shared_ptr<server::AppState> state, const std::string& method,
                                    support::Json payload, StreamItems::Sender items,
                                    boost::asio::any_io_executor executor) {
    return dispatch_stream_method(std::move(state), method, std::move(payload), std::move(items),
                                  std::move(executor), caller);
  };
  std::shared_ptr<const InterfaceServices> bound = std::move(services);
  // The fourth argument selects the other overload, so this is not recursion.
  co_await run_interface_connection(std::move(socket), std::move(state), std::move(access), std::move(bound));
}

}  // namespace kavri::net
