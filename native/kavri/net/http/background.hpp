// Background work of the whole server that other subsystems own: the model catalog refresh and the Claude
// settings sync. Started once per server process, not once per listener, so exposing the server on a
// second listener never doubles them.
#pragma once

#include <functional>
#include <memory>

#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::net::http {

struct BackgroundHooks {
  std::function<void(boost::asio::any_io_executor, std::shared_ptr<server::AppState>)> catalog_refresh;
  std::function<void(boost::asio::any_io_executor)> claude_sync;
};

// The catalog refresh of the process's model catalogs and the Claude settings sync's periodic task.
BackgroundHooks default_background_hooks();

// Starts each hook's task once and returns at once; the tasks run on their own.
void start_background_tasks(boost::asio::any_io_executor executor, std::shared_ptr<server::AppState> state,
                            const BackgroundHooks& hooks);

}  // namespace kavri::net::http
