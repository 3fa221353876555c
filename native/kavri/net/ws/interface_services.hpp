// What the interface framing calls outside itself, gathered in one table so that the connection loop and
// its streams can be run against stand-ins. `default_interface_services` wires the real method table,
// configuration document, access snapshot and version-control status.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/net/rpc/dispatch.hpp"
#include "kavri/net/ws/vcs_watch.hpp"
#include "kavri/net/ws/ws_connection.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/auth/access.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net {

// Pause between two readings of a directory's version-control status.
inline constexpr std::chrono::milliseconds kVcsPollInterval{5000};

// The longest request id, as compact JSON text: an id is kept with its stream and written into each of its
// frames, and the interface's own ids are short decimal texts.
inline constexpr std::size_t kMaxRequestIdBytes = 256;

struct InterfaceServices {
  // Unary methods (dispatch_rpc_method).
  std::function<support::async::Awaitable<RpcResult>(std::shared_ptr<server::AppState>, std::string, support::Json)>
      call_method;
  // Stream producers (dispatch_stream_method).
  std::function<std::optional<support::async::TaskHandle>(std::shared_ptr<server::AppState>, const std::string&,
                                                          support::Json, StreamItems::Sender,
                                                          boost::asio::any_io_executor)>
      start_stream;
  // Blocking: called on the blocking pool.
  std::function<support::Json(const server::ServerIdentity&)> build_server_config;
  std::function<support::Json(const server::ServerIdentity&)> load_server_settings;
  // The directory a client named, resolved and confined to the projects (resolve_project_directory).
  // Blocking: called on the blocking pool.
  std::function<std::expected<std::string, server::RpcError>(const server::AppState&, const std::string& cwd)>
      resolve_project_directory;
  // The shared status watchers, one per directory.
  std::shared_ptr<VcsStatusWatchers> vcs_watchers;
  // Quick and in memory: called inline.
  std::function<support::Json(const server::auth::AuthStore&, const std::optional<std::string>& session_id)>
      build_access_snapshot;
  // Streams one connection may hold open at once; more are refused.
  std::size_t max_open_streams = kMaxOpenStreams;
  // Room of a general stream's item channel.
  std::size_t stream_item_capacity = kStreamItemCapacity;
};

// The real services.
std::shared_ptr<const InterfaceServices> default_interface_services();

// run_interface_connection with the given services in place of the real ones.
support::async::Awaitable<void> run_interface_connection(std::shared_ptr<WsConnection> socket,
                                                      std::shared_ptr<server::AppState> state,
                                                      server::auth::AuthPrincipal access,
                                                      std::shared_ptr<const InterfaceServices> services);

}  // namespace kavri::net
