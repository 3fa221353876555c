#include "kavri/provider/turn_services.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>

#include "kavri/provider/start.hpp"
#include "kavri/server/checkpoint/checkpoint_reactor.hpp"
#include "kavri/server/methods/thread_attachments.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/search_path.hpp"
#include "kavri/server/terminal/thread_terminals.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {

void start_turn_services(boost::asio::any_io_executor executor, const std::shared_ptr<server::AppState>& state,
                         std::string_view log_target) {
  server::checkpoint::spawn_checkpoint_reactor(executor, server::checkpoint::new_checkpoint_reactor(state->runtime));
  server::methods::spawn_attachment_sweeper(executor, state);
  server::terminal::spawn_deleted_thread_closer(executor, state);
  // The pass holds the engine lock: what clients send meanwhile waits for it, nothing is lost.
  ReactorGate maintenance = [runtime = state->runtime] { return server::async_run_start_maintenance(runtime); };
  const auto claude = server::find_executable("claude");
  const auto codex = claude ? std::nullopt : server::find_executable("codex");
  if (!claude && !codex) {
    support::log::warn(log_target, "claude CLI not found; turns will not run");
    support::async::TaskHandle::spawn(executor, maintenance());
    return;
  }
  if (claude) {
    support::log::info(log_target, "provider reactor started", {{"claude", *claude}});
  } else {
    // Someone who has only codex still gets their Codex turns; a Claude turn fails to start and says so.
    support::log::warn(log_target, "claude CLI not found; only Codex turns will run");
    support::log::info(log_target, "provider reactor started", {{"codex", *codex}});
  }
  // The reactor's receiver is subscribed now; its loop starts once the pass is over.
  start_provider_reactor(executor, state, claude.value_or(std::filesystem::path("claude")), run_provider_reactor,
                         std::move(maintenance));
}

}  // namespace kavri::provider
