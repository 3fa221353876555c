// Settling a turn: rewriting a thread's session record in the read model so that it no longer shows a
// running turn, when no agent will finish it (interrupted, with the reason) or when the agent finished it
// without the record following (ready). The fields carried over are read at the moment of settling.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::provider {

// The settling command for `thread` given what the read model holds. A thread without a session record keeps
// its own runtime mode; full-access only when the thread itself is missing.
contracts::ThreadSessionSetCommand build_settle_command(const contracts::ThreadId& thread,
                                                        const std::optional<contracts::OrchestrationSession>& current,
                                                        std::optional<contracts::RuntimeMode> thread_runtime_mode,
                                                        contracts::OrchestrationSessionStatus status,
                                                        std::optional<std::string> last_error);

// Sets the session `interrupted` with `reason` as its last error ("stranded-turn:{threadId}:{uuid}").
// Nothing on success, else the dispatch's failure text.
support::async::Awaitable<std::optional<std::string>> dispatch_provider_command(server::ServerRuntime port,
                                                                             std::string thread,
                                                                             std::string reason);

// The same, only while the thread is busy; true when it was (and was settled).
support::async::Awaitable<std::expected<bool, std::string>> dispatch_provider_command_after(server::ServerRuntime port,
                                                                                         std::string thread,
                                                                                         std::string reason);

// Sets the session `error` with `failure` as its last error ("failed-start:{threadId}:{uuid}"): the agent
// program could not be started or did not answer, so no turn will run.
support::async::Awaitable<std::optional<std::string>> settle_failed_start(server::ServerRuntime port,
                                                                        std::string thread, std::string failure);

// Sets the session `ready` with no last error ("finished-turn:{threadId}:{uuid}").
support::async::Awaitable<std::optional<std::string>> settle_finished_turn(server::ServerRuntime port,
                                                                        std::string thread);

}  // namespace kavri::provider
