/*
 * Moves app-server messages from the event channel through the mapper to the server port, in
 * batches. The outer loop waits for one message, takes whatever else is already queued, reduces
 * the resulting commands and dispatches them one by one. When the channel ends, it waits a limited
 * time for the child's exit code and reports it through the same mapping as an Exited message.
 * Cancelling the coroutine ends it without that report.
 */
#include "kavri/provider/codex_pump.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "kavri/provider/outbox.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace asio = boost::asio;

namespace {

constexpr std::string_view kCodexPumpTarget = "kavri_provider::codex";

asio::awaitable<bool> stopped() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// The child's exit code, waited for under the client lock. A failed wait gives no code at once.
asio::awaitable<std::optional<std::int32_t>> wait_for_exit(codex::SharedLocked<codex::CodexClient> client) {
  try {
    auto locking = client->mutex.lock();
    auto held = co_await std::move(locking);
    // A client without a child has no exit code to wait for.
    if (!client->value.child) co_return std::nullopt;
    auto waiting = client->value.child->wait();
    co_return co_await std::move(waiting);
  } catch (const boost::system::system_error&) {
    co_return std::nullopt;
  }
}

// Holds the mapper lock for one message only, so other users of the mapper can get in between
// messages and are not blocked while commands are dispatched.
asio::awaitable<std::vector<contracts::InternalCommand>> map_one(codex::SharedLocked<ProviderMapper> mapper,
                                                                 std::shared_ptr<CodexMessageMapper> mapping,
                                                                 codex::CodexMessage message) {
  auto locking = mapper->mutex.lock();
  auto held = co_await std::move(locking);
  co_return mapping->map_codex_message(mapper->value, message);
}

}  // namespace

asio::awaitable<void> run_codex_session_pump(std::string thread_id, codex::CodexEventReceiver events,
                                             codex::SharedLocked<ProviderMapper> mapper, server::ServerRuntime port,
                                             codex::SharedLocked<codex::CodexClient> client,
                                             std::shared_ptr<CodexMessageMapper> mapping) {
  using namespace asio::experimental::awaitable_operators;
  try {
    for (;;) {
      auto receiving = events.recv();
      // An empty result means the channel has ended, which is the loop's normal way out.
      std::optional<codex::CodexMessage> message = co_await std::move(receiving);
      if (!message) break;
      // The batch is what is already waiting: no timer runs while the app-server lives.
      std::vector<contracts::InternalCommand> batch;
      std::size_t taken = 0;
      // The first message was waited for; the rest come from try_recv, which does not wait. A lone
      // message is therefore dispatched at once.
      while (message) {
        // Error output is only logged and never reaches the mapper, yet it counts towards the
        // batch limit below.
        if (const auto* line = std::get_if<codex::StderrLine>(&*message)) {
          support::log::debug(kCodexPumpTarget, "codex: " + line->line, {{"thread", thread_id}});
        } else {
          auto mapping_one = map_one(mapper, mapping, std::move(*message));
          std::vector<contracts::InternalCommand> commands = co_await std::move(mapping_one);
          for (auto& command : commands) batch.push_back(std::move(command));
        }
        // Caps the batch so that a steady stream of messages cannot put off the dispatch for ever.
        // Messages still queued are picked up by the next round.
        if (++taken >= kMessageBatchLimit) break;
        message = events.try_recv();
      }
      std::vector<contracts::InternalCommand> reduced = coalesce_outbox_items(std::move(batch));
      for (auto& command : reduced) {
        // Each dispatch is awaited before the next begins, which keeps the commands in order. A
        // rejected command is logged and the rest still go out.
        auto dispatching = server::async_dispatch_internal_via_port(port, std::move(command));
        std::optional<std::string> rejected = co_await std::move(dispatching);
        if (rejected) support::log::warn(kCodexPumpTarget, "codex command rejected", {{"thread", thread_id}, {"error", *rejected}});
      }
    }

    // The app-server's output has closed: report how it ended, or that nobody could tell within the limit.
    auto exiting = wait_for_exit(client) || codex::sleep_for(kCodexExitWait);
    // The first to finish wins and the other is cancelled. Index 0 is the wait for the child,
    // index 1 the time limit.
    std::variant<std::optional<std::int32_t>, std::monostate> exit = co_await std::move(exiting);
    auto checking = stopped();
    if (co_await std::move(checking)) co_return;  // an orderly shut-down reports nothing
    // Running out of time and a wait that gave no code both end as an empty code, which the
    // default mapping words as "exited with code unknown".
    std::optional<std::int32_t> code = exit.index() == 0 ? std::get<0>(exit) : std::nullopt;
    auto mapping_exit = map_one(mapper, mapping, codex::Exited{code});
    std::vector<contracts::InternalCommand> report = co_await std::move(mapping_exit);
    for (auto& command : report) {
      // The result is dropped here: a rejected exit report is not logged, and the remaining
      // commands are still sent.
      auto dispatching = server::async_dispatch_internal_via_port(port, std::move(command));
      (void)co_await std::move(dispatching);
    }
  } catch (const boost::system::system_error&) {
    // stopped: what was in hand is dropped
  }
}

}  // namespace kavri::provider
