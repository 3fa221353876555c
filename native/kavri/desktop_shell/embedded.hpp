// The server inside the desktop process: the one start that prepares the state directory, loads the server
// identity, opens and replays the store, listens on 127.0.0.1 with a port the system chooses and starts the
// background services, and the facts the window needs from it afterwards.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "kavri/host/manifest.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/error.hpp"

namespace kavri::server {
struct AppState;
struct ServerRuntime;
class StateDirLock;
}  // namespace kavri::server

namespace kavri::desktop_shell {

inline constexpr std::string_view kEmbeddedTarget = "kavri_desktop_lib::embedded";

struct EmbeddedServer {
  std::filesystem::path state_dir;
  std::string server_token;  // the owner's bearer token: never log it
  std::string host_name;
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::shared_ptr<server::AppState> state;
  std::shared_ptr<server::StateDirLock> lock;  // held for as long as the server runs
  boost::asio::any_io_executor executor = {};  // the runtime that serves it

  std::string addr() const { return host + ":" + std::to_string(port); }
};

// Subsystems the start calls that do not exist yet in this build; each default does nothing.
struct EmbeddedHooks {
  // Imports an earlier install found in `install_root` (the state directory's parent). Logs its own
  // failures; the start goes on either way.
  std::function<void(const std::filesystem::path& install_root)> import_legacy_install;
  // Starts the push of the event log to the account service; false when there is no account session.
  std::function<bool(boost::asio::any_io_executor, const server::ServerRuntime&, const std::filesystem::path& state_dir,
                     const std::string& environment_id)>
      start_cloud_sync;
  // Removes a retired earlier runtime beside the state directory; runs on the blocking pool, unawaited.
  std::function<void(const std::filesystem::path& state_dir)> retire_legacy_runtime;
  // The server's self-update replaces the desktop program's own file: the release key and feed this build
  // pins (no key: self-update is off and the descriptor offers only the desktop's own updates), and the
  // restart into the new program once it is in place.
  host::ReleaseTrust release_trust;
  std::string release_feed_base;
  std::function<void()> restart_after_update;
};

EmbeddedHooks default_embedded_hooks();

// Runs the whole start on the calling thread, spawning the server's tasks on `executor`. Failures carry
// their context chain: "cannot determine a state directory", "another KavriCode server is using <dir>",
// "loading server configuration: …", "opening state database: …", "replaying event log: …",
// "server did not start".
support::Result<EmbeddedServer> start_embedded_server(boost::asio::any_io_executor executor,
                                                      const EmbeddedHooks& hooks = default_embedded_hooks());

}  // namespace kavri::desktop_shell
