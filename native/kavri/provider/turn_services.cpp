#include "kavri/provider/turn_services.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "kavri/provider/start.hpp"
#include "kavri/server/checkpoint/checkpoint_reactor.hpp"
#include "kavri/server/methods/thread_attachments.hpp"
#include "kavri/server/runtime/search_path.hpp"
#include "kavri/server/terminal/thread_terminals.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {

void start_turn_services(boost::asio::any_io_executor executor, const std::shared_ptr<server::AppState>& state,
                         std::string_view log_target) {
  server::checkpoint::spawn_checkpoint_reactor(executor, server::checkpoint::new_checkpoint_reactor(state->runtime));
  server::methods::spawn_attachment_sweeper(executor, state);
  server::terminal::spawn_thread_terminal_closer(executor, state);
  if (const auto claude = server::find_executable("claude"); !claude) {
    support::log::warn(log_target, "claude CLI not found; turns will not run");
  } else {
    support::log::info(log_target, "provider reactor started", {{"claude", *claude}});
    start_provider_reactor(executor, state, *claude, run_provider_reactor);
  }
}

}  // namespace kavri::provider
