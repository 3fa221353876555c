/*
 * Ends a thread's agent work by working on two shared things: the reactor's table of live sessions
 * and, through its port, the read model. An interrupt copies handles out of the table and leaves
 * the entry there, while a stop and a deletion take the entry out first and then end the session
 * it held. Both an interrupt and a stop note the request on the session before anything is asked
 * of the agent, so that its later answers are read in that light. A returned string is a failure
 * text; `nullopt` means that the step went through or had nothing to do.
 */
#include "kavri/provider/session_stop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>

#include "kavri/provider/interrupt.hpp"
#include "kavri/provider/live_session.hpp"
#include "kavri/provider/session_queries.hpp"
#include "kavri/provider/settle.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kStopTarget = "kavri_provider::reactor";

// Takes the thread's entry out of the table; the lock is held only for that.
asio::awaitable<std::shared_ptr<LiveProviderSession>> remove_session(std::shared_ptr<SessionTable> sessions,
                                                                     std::string thread_id) {
  // Gives null for a thread without an entry. Finding and erasing happen in one locked step, so of
  // two concurrent calls for a thread only one gets the session to end.
  auto removing = sessions->co_with([thread_id = std::move(thread_id)](SessionMap& map) {
    std::shared_ptr<LiveProviderSession> removed;
    if (auto it = map.find(thread_id); it != map.end()) {
      removed = std::move(it->second);
      map.erase(it);
    }
    return removed;
  });
  co_return co_await std::move(removing);
}

}  // namespace

asio::awaitable<std::optional<std::string>> interrupt_turn(std::shared_ptr<ProviderReactor> reactor,
                                                           std::string thread_id, std::optional<std::string> turn_id) {
  auto asking = server::async_run_read_model_query(
      reactor->port,
      [thread_id](const contracts::OrchestrationReadModel& model) { return server::query_active_turn_id(model, thread_id); });
  std::optional<std::string> active = co_await std::move(asking);
  // Ignored only when both turns are known and differ: a request for turn-A while turn-B is active
  // stops here. A request that names no turn, or one made while no turn is active, goes on.
  if (turn_id && active && *turn_id != *active) {
    support::log::warn(kStopTarget, "ignoring a stop for a turn that is not running; the client's view is behind",
                       {{"thread", thread_id}, {"requested", *turn_id}, {"active", *active}});
    co_return std::nullopt;
  }

  // The lambda may refer to `thread_id` because the parameter lives in this coroutine's frame,
  // which outlasts the await. The handles are used after the lock is released, so a slow agent
  // does not block the table.
  auto looking = reactor->sessions->co_with([&thread_id](SessionMap& map) -> std::optional<LiveSessionHandles> {
    auto it = map.find(thread_id);
    if (it == map.end() || !it->second) return std::nullopt;
    return split_session_handles(*it->second);
  });
  std::optional<LiveSessionHandles> handles = co_await std::move(looking);
  if (!handles) {
    auto settling = dispatch_provider_command(reactor->port, thread_id, std::string(kNoSessionReason));
    co_return co_await std::move(settling);
  }
  // Whatever the agent answers from now on, the open turn ends interrupted.
  auto noting = note_stop_requested(*handles);
  // Awaited before the spawn, so the note is in place by the time the interrupt task starts asking
  // the agent.
  co_await std::move(noting);
  // The task may take the grace period and more; later events of the thread are handled meanwhile.
  auto executor = co_await asio::this_coro::executor;
  // The task gets its own handles, thread id, port and table pointer, since it can outlive this
  // coroutine. Its result is discarded, so the `nullopt` below says that the interrupt was
  // started, not that it succeeded.
  asio::co_spawn(executor, interrupt_provider_turn(std::move(*handles), thread_id, reactor->port, reactor->sessions),
                 asio::detached);
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> stop_session(std::shared_ptr<ProviderReactor> reactor,
                                                         std::string thread_id) {
  // Out of the table first: while the session is being ended, a lookup for this thread no longer
  // finds it.
  auto removing = remove_session(reactor->sessions, thread_id);
  std::shared_ptr<LiveProviderSession> removed = co_await std::move(removing);
  if (removed) {
    // Whatever the agent answers from now on, the open turn ends interrupted.
    auto noting = note_stop_requested(split_session_handles(*removed));
    co_await std::move(noting);
    auto ending = end_provider_session(std::move(*removed), reactor->port, thread_id);
    co_await std::move(ending);
    auto revoking = server::async_revoke_agent_mcp_credentials(reactor->port, thread_id);
    co_await std::move(revoking);
  }
  // Ending the session may already have closed the turn, so whether the thread is busy is asked
  // only now.
  auto settling = dispatch_provider_command_after(reactor->port, thread_id, std::string(kNoSessionReason));
  std::expected<bool, std::string> settled = co_await std::move(settling);
  if (!settled) co_return std::move(settled.error());
  // Settling has just written a session record, so publishing it again is left to the case where
  // the thread was not busy.
  if (*settled) co_return std::nullopt;
  auto resyncing = resync_session(reactor, thread_id);
  std::optional<std::expected<void, std::string>> resynced = co_await std::move(resyncing);
  // An empty `resynced` means there was no session record to publish, which is no failure; only a
  // refused publication is passed on.
  if (resynced && !*resynced) co_return std::move(resynced->error());
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> forget_deleted_thread(std::shared_ptr<ProviderReactor> reactor,
                                                                  std::string thread_id) {
  auto removing = remove_session(reactor->sessions, thread_id);
  std::shared_ptr<LiveProviderSession> removed = co_await std::move(removing);
  if (removed) {
    auto shutting = shutdown_provider_session(std::move(*removed));
    co_await std::move(shutting);
  }
  // Outside the branch, unlike in `stop_session`: a credential can exist for a thread that has no
  // live session, and it must not outlive the thread.
  auto revoking = server::async_revoke_agent_mcp_credentials(reactor->port, thread_id);
  co_await std::move(revoking);
  co_return std::nullopt;
}

}  // namespace kavri::provider
