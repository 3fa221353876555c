#include "kavri/desktop_shell/embedded.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <utility>

#include "kavri/host/install.hpp"
#include "kavri/host/self_update_methods.hpp"
#include "kavri/net/http/listener.hpp"
#include "kavri/provider/catalog_hooks.hpp"
#include "kavri/provider/turn_services.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/state_dir.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/memory.hpp"

namespace kavri::desktop_shell {

namespace fs = std::filesystem;
namespace log = support::log;

EmbeddedHooks default_embedded_hooks() {
  return EmbeddedHooks{
      .import_legacy_install = [](const fs::path&) {},
      .start_cloud_sync = [](boost::asio::any_io_executor, const server::ServerRuntime&, const fs::path&,
                             const std::string&) { return false; },
      .retire_legacy_runtime = [](const fs::path&) {},
  };
}

support::Result<EmbeddedServer> start_embedded_server(boost::asio::any_io_executor executor,
                                                      const EmbeddedHooks& hooks) {
  const auto found = server::resolve_state_dir();
  if (!found) return support::fail("cannot determine a state directory");
  const fs::path state_dir = *found;
  if (auto created = support::create_private_directory(state_dir); !created) return std::unexpected(created.error());
  // Before anything writes to the folder: the import below already appends to the store.
  auto lock = server::lock_state_dir(state_dir);
  if (!lock) return std::unexpected(lock.error());

  if (state_dir.has_parent_path() && hooks.import_legacy_install) hooks.import_legacy_install(state_dir.parent_path());

  auto identity = server::load_server_identity(state_dir, {"127.0.0.1", 0});
  if (!identity) return std::unexpected(std::move(identity.error()).context("loading server configuration"));
  // Without a release key only the desktop program's own updater can bring a new version.
  identity->self_update = hooks.release_trust.empty() ? std::optional<std::string>("desktop-managed") : "respawn";
  // Opening and the replay; errors carry their own context phrases. The store's maintenance pass runs once
  // the server listens, with the turn services.
  auto runtime = server::open_server_runtime(state_dir);
  if (!runtime) return std::unexpected(runtime.error());
  runtime->attachments_dir = state_dir / "attachments";
  const std::string environment_id = identity->environment_id.str();
  const std::string server_token = identity->server_token;
  const std::string host_name = identity->host_name;
  std::shared_ptr<server::AppState> state = server::build_server_state(std::move(*runtime), std::move(*identity));
  // This server's program file is the desktop program: an update replaces it with the release's desktop
  // program and starts it again in this process's place.
  host::SelfUpdateSetup self_update;
  self_update.trust = hooks.release_trust;
  self_update.current_version = state->config.server_version;
  self_update.feed_base_url = hooks.release_feed_base;
  self_update.program_names = host::desktop_program_names();
  if (hooks.restart_after_update) self_update.end_process = hooks.restart_after_update;
  host::install_self_update(*state, std::move(self_update));

  auto acceptor = net::http::bind_listener(executor, "127.0.0.1", 0);
  if (!acceptor) {
    log::error(kEmbeddedTarget, "embedded server stopped", {{"error", acceptor.error()}});
    return support::fail("server did not start");
  }
  const auto bound = (*acceptor)->local_endpoint();
  // The catalogs' provider-side callbacks are in place before the catalog refresh first loads them.
  provider::install_catalog_hooks();
  net::http::start_serving(executor, *acceptor, state, [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      log::error(kEmbeddedTarget, "embedded server stopped", {{"error", e.what()}});
    } catch (...) {
      log::error(kEmbeddedTarget, "embedded server stopped", {{"error", "unknown error"}});
    }
  });

  if (!hooks.start_cloud_sync || !hooks.start_cloud_sync(executor, state->runtime, state_dir, environment_id))
    log::info(kEmbeddedTarget, "cloud sync disabled: no account session");
  // The checkpoint reactor, the store's maintenance pass, then the provider reactor when the Claude program
  // is found.
  provider::start_turn_services(executor, state, kEmbeddedTarget);
  support::release_free_memory_periodically(executor);
  if (hooks.retire_legacy_runtime)
    boost::asio::post(support::async::blocking_pool(),
                      [retire = hooks.retire_legacy_runtime, state_dir] { retire(state_dir); });

  EmbeddedServer embedded{
      .state_dir = state_dir,
      .server_token = server_token,
      .host_name = host_name,
      .host = bound.address().to_string(),
      .port = bound.port(),
      .state = std::move(state),
      .lock = std::make_shared<server::StateDirLock>(std::move(*lock)),
      .executor = executor,
  };
  log::info(kEmbeddedTarget, "embedded server listening", {{"addr", embedded.addr()}});
  return embedded;
}

}  // namespace kavri::desktop_shell
