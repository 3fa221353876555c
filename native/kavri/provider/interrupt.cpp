#include "kavri/provider/interrupt.hpp"

#include <boost/system/system_error.hpp>

#include "kavri/provider/settle.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace asio = boost::asio;
using support::Json;

namespace {

constexpr std::string_view kInterruptTarget = "kavri_provider::reactor";

// The stop request in the agent's protocol; the failure's text, if any.
asio::awaitable<std::optional<std::string>> request_stop(LiveSessionHandles& handles) {
  if (auto* claude = std::get_if<LiveSessionHandles::Claude>(&handles.handles)) {
    // The process lock is held for the whole request, so other writers wait up to its time limit.
    auto locking = claude->process->mutex.lock();
    auto held = co_await std::move(locking);
    if (!claude->process->value) co_return std::string("stdin closed");
    auto requesting = claude->process->value->control_request(Json::object({{"subtype", "interrupt"}}),
                                                              kInterruptTimeLimit);
    auto answered = co_await std::move(requesting);
    if (!answered) co_return std::move(answered.error());
    co_return std::nullopt;
  }
  auto& codex_handles = std::get<LiveSessionHandles::Codex>(handles.handles);
  std::optional<std::string> app_thread, app_turn;
  {
    auto locking = codex_handles.mapper->mutex.lock();
    auto held = co_await std::move(locking);
    app_thread = codex_handles.mapper->value.codex_thread_id;
    app_turn = codex_handles.mapper->value.codex_turn_id;
  }
  if (!app_thread || !app_turn) co_return std::nullopt;  // nothing is running there to stop
  auto locking = codex_handles.client->mutex.lock();
  auto held = co_await std::move(locking);
  auto requesting = codex::send_codex_request(codex_handles.client->value, "turn/interrupt",
                                              Json::object({{"threadId", *app_thread}, {"turnId", *app_turn}}));
  auto answered = co_await std::move(requesting);
  if (!answered) co_return codex::codex_error_display(answered.error());
  co_return std::nullopt;
}

// Whether the turn being stopped is still open; without a known turn, whether any is.
asio::awaitable<bool> turn_still_open(LiveSessionHandles handles, std::optional<std::string> stopping) {
  if (!stopping) {
    auto asking = session_has_open_turn(std::move(handles));
    co_return co_await std::move(asking);
  }
  auto naming = session_open_turn_id(std::move(handles));
  std::optional<std::string> open = co_await std::move(naming);
  co_return open == stopping;
}

}  // namespace

asio::awaitable<void> interrupt_provider_turn(LiveSessionHandles handles, std::string thread,
                                              server::ServerRuntime port, std::shared_ptr<SessionTable> sessions) {
  try {
    // The turn being stopped. A message sent while it ran may start its own turn the moment this one ends; that
    // turn is the user's next one, not this one refusing to stop.
    auto naming = session_open_turn_id(handles);
    const std::optional<std::string> stopping = co_await std::move(naming);

    auto requesting = request_stop(handles);
    std::optional<std::string> failure = co_await std::move(requesting);
    if (failure) support::log::warn(kInterruptTarget, "interrupt not acknowledged", {{"thread", thread}, {"error", *failure}});

    const support::process::TimerSource& timers = support::process::default_timers();
    const auto deadline = timers.now() + kTurnSettleGrace;
    for (;;) {
      auto asking = turn_still_open(handles, stopping);
      const bool open = co_await std::move(asking);
      if (!open || timers.now() >= deadline) break;
      auto pausing = timers.sleep_for(kInterruptPollInterval);
      co_await std::move(pausing);
    }
    auto asking = turn_still_open(handles, stopping);
    const bool still_open = co_await std::move(asking);
    if (still_open) {
      support::log::warn(kInterruptTarget, "turn still open after an interrupt; ending the process",
                         {{"thread", thread},
                          {"grace_secs", std::chrono::duration_cast<std::chrono::seconds>(kTurnSettleGrace).count()}});
      auto removing = sessions->co_with([&thread](SessionMap& map) {
        std::shared_ptr<LiveProviderSession> removed;
        auto it = map.find(thread);
        if (it != map.end()) {
          removed = std::move(it->second);
          map.erase(it);
        }
        return removed;
      });
      std::shared_ptr<LiveProviderSession> removed = co_await std::move(removing);
      if (removed) {
        auto ending = end_provider_session(std::move(*removed), port, thread);
        co_await std::move(ending);
      }
      auto settling = dispatch_provider_command(port, thread, std::string(kProcessEndedReason));
      std::optional<std::string> settle_failure = co_await std::move(settling);
      if (settle_failure)
        support::log::warn(kInterruptTarget, "could not settle the turn", {{"thread", thread}, {"error", *settle_failure}});
    } else {
      auto pausing = timers.sleep_for(kInterruptSettleDelay);
      co_await std::move(pausing);
      // The stopped turn closed and the next one runs: what the read model shows running is that turn.
      bool next_turn_runs = false;
      if (stopping) {
        auto looking = session_has_open_turn(handles);
        next_turn_runs = co_await std::move(looking);
      }
      if (next_turn_runs) co_return;
      auto settling = dispatch_provider_command_after(port, thread, std::string(kNoSessionReason));
      auto settled = co_await std::move(settling);
      if (!settled)
        support::log::warn(kInterruptTarget, "could not settle the turn", {{"thread", thread}, {"error", settled.error()}});
    }
  } catch (const boost::system::system_error&) {
    // stopped with the runtime
  }
}

}  // namespace kavri::provider
