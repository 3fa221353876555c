/*
 * Binds the model catalog refresh and the Claude settings sync to replaceable hooks and starts
 * whichever are set.
 */
#include "kavri/net/http/background.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <utility>

#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/claude_config/sync_triggers.hpp"

namespace kavri::net::http {

BackgroundHooks default_background_hooks() {
  return BackgroundHooks{
      .catalog_refresh =
          [](boost::asio::any_io_executor executor, std::shared_ptr<server::AppState> state) {
            server::catalog::spawn_catalog_refresh(std::move(executor), std::move(state),
                                                   server::catalog::process_catalogs());
          },
      .claude_sync =
          [](boost::asio::any_io_executor executor) { server::claude_config::spawn_claude_sync(std::move(executor)); },
  };
}

void start_background_tasks(boost::asio::any_io_executor executor, std::shared_ptr<server::AppState> state,
                            const BackgroundHooks& hooks) {
  // The executor is copied here because the second hook still needs it, while the state is moved
  // to its only user. An unset hook is skipped, since calling an empty std::function throws.
  if (hooks.catalog_refresh) hooks.catalog_refresh(executor, std::move(state));
  if (hooks.claude_sync) hooks.claude_sync(std::move(executor));
}

}  // namespace kavri::net::http
