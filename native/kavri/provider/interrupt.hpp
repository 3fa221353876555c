// Stopping a running turn of either agent: ask the agent in its own protocol, give it a grace period to
// close the turn, end its process when it does not, and make sure the thread no longer shows a running turn.
// Runs as a task of its own; it reports only through log lines and the commands it dispatches.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/provider/live_session.hpp"
#include "kavri/provider/reactor.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::provider {

inline constexpr support::process::TimerSource::Clock::duration kInterruptTimeLimit = std::chrono::seconds(8);
inline constexpr support::process::TimerSource::Clock::duration kTurnSettleGrace = std::chrono::seconds(15);
inline constexpr support::process::TimerSource::Clock::duration kInterruptPollInterval = std::chrono::milliseconds(250);
inline constexpr support::process::TimerSource::Clock::duration kInterruptSettleDelay = std::chrono::milliseconds(750);

inline constexpr std::string_view kProcessEndedReason =
    "The turn was interrupted: the CLI did not stop when asked, so its process was ended.";
inline constexpr std::string_view kNoSessionReason = "The turn was stopped; no provider session was running for it.";

support::async::Awaitable<void> interrupt_provider_turn(LiveSessionHandles handles, std::string thread,
                                                     server::ServerRuntime port,
                                                     std::shared_ptr<SessionTable> sessions);

}  // namespace kavri::provider
