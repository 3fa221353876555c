// Ending the work of a thread's agent session: stopping the running turn, stopping (or restarting) the
// session, and the thread's deletion, which also withdraws the agent's MCP credential. Each is one step of
// the reactor's event handling and gives nothing or the failure text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/provider/reactor.hpp"

namespace kavri::provider {

// `thread.turn-interrupt-requested`. A request naming another turn than the active one is logged and
// ignored; without a live session the thread is settled `interrupted` at once; otherwise the interrupt task
// is started and not waited for.
support::async::Awaitable<std::optional<std::string>> interrupt_turn(std::shared_ptr<ProviderReactor> reactor,
                                                                  std::string thread_id,
                                                                  std::optional<std::string> turn_id);

// `thread.session-stop-requested` and `thread.session-restart-requested` (the next turn start launches a
// new session). A busy thread is settled `interrupted`; any other has its session record published again.
support::async::Awaitable<std::optional<std::string>> stop_session(std::shared_ptr<ProviderReactor> reactor,
                                                                std::string thread_id);

// `thread.deleted`: the session ends and the thread's MCP credentials are withdrawn, live session or not.
// No turn is settled.
support::async::Awaitable<std::optional<std::string>> forget_deleted_thread(std::shared_ptr<ProviderReactor> reactor,
                                                                         std::string thread_id);

}  // namespace kavri::provider
