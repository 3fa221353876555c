// Settling a turn: rewriting a thread's session record in the read model so that it no longer shows a
// running turn, when no agent will finish it (interrupted, with the reason) or when the agent finished it
// without the record following (ready). The fields carried over are read at the moment of settling.
#pragma once

#include <cstdint>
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

// A user message whose agent never took it: the program could not be started, did not answer, or lost the
// message on its way in.
struct FailedStart {
  std::string failure;     // the driver's text, the agent's error output after it
  std::string agent;       // "Claude Code", "Codex": the row's heading reads "{agent} did not start"
  std::string message_id;  // the message it was for
  // The agent refused the thread's permission mode (the Claude CLI run as root without a sandbox will not skip
  // its permission prompts): a mode that asks less of it starts. Its row carries the class "permission_error".
  bool permission_refused = false;
};

// The thread keeps why: a "runtime.error" row outside any turn (none ran), as a failed turn keeps its own, with
// the failure as its message and detail and the message's id. A refused dispatch is logged.
support::async::Awaitable<void> record_failed_start(server::ServerRuntime port, std::string thread, FailedStart start);

// Records the failed start and sets the session `error` with its failure as the last error
// ("failed-start:{threadId}:{uuid}"), so no turn reads as starting.
support::async::Awaitable<std::optional<std::string>> settle_failed_start(server::ServerRuntime port,
                                                                        std::string thread, FailedStart start);

// What cut a turn off without the user asking for it.
enum class TurnCutOff : std::uint8_t {
  ServerRestart,  // it was running when the server stopped
  SessionLost,    // its agent session was gone while the thread still showed it running
};

// The reason `dispatch_provider_command` writes for each, and the heading of the "turn.aborted" row that says
// so in the turn ("Interrupted by a server restart").
std::string_view cut_off_reason(TurnCutOff cause);
std::string_view cut_off_heading(TurnCutOff cause);

// Notes in the cut turn (the session's active turn, else a latest turn still running; none: outside any turn)
// a "turn.aborted" row {reason} headed by `cut_off_heading`, so the thread tells this turn from one the user
// stopped, then settles the thread interrupted with `cut_off_reason` (`dispatch_provider_command`).
support::async::Awaitable<std::optional<std::string>> settle_cut_off_turn(server::ServerRuntime port,
                                                                        std::string thread, TurnCutOff cause);

// Sets the session `ready` with no last error ("finished-turn:{threadId}:{uuid}").
support::async::Awaitable<std::optional<std::string>> settle_finished_turn(server::ServerRuntime port,
                                                                        std::string thread);

}  // namespace kavri::provider
