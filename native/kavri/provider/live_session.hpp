// A thread's live agent session, of either agent: the Claude Code CLI or the Codex app-server, with the
// mapping state that turns its output into thread commands, the handle of its pump and the launch values it
// was started with. The reactor keeps it in its session table; this header also has the light handles
// taken from it, the queries other tasks run against it, and its shut-down.
//
// The Claude variant reaches its CLI and its mapping state through two small interfaces, implemented over
// the Claude driver's process handle and the Claude mapping, so that this record and the turn interrupt do
// not depend on how those are built.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/claude/process.hpp"
#include "kavri/codex/locked.hpp"
#include "kavri/codex/timing.hpp"
#include "kavri/provider/codex_session.hpp"
#include "kavri/provider/outbox.hpp"
#include "kavri/provider/reactor.hpp"
#include "kavri/support/async/task.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider {

inline constexpr codex::Duration kClaudePumpWait = std::chrono::seconds(10);

// A running Claude CLI as the session uses it. Errors come back as the Claude driver's texts.
class ClaudeSessionProcess {
 public:
  virtual ~ClaudeSessionProcess() = default;
  // Sends a control request and waits for its answer within `limit`.
  virtual support::async::Awaitable<std::expected<support::Json, std::string>> control_request(support::Json body,
                                                                                             codex::Duration limit) = 0;
  // Closes the CLI's input (nothing when it is already closed).
  virtual support::async::Awaitable<void> close_input() = 0;
  // Ends the child unless it has exited, and waits for its exit; failures are ignored.
  virtual support::async::Awaitable<void> end_process() = 0;
  // Writes one user message with `content` (the text block, then the image blocks), naming the CLI session
  // id when the CLI has reported one.
  virtual support::async::Awaitable<std::expected<void, std::string>> write_user_message(support::Json content) = 0;
  // Answers the CLI's `can_use_tool` request `cli_request_id`.
  virtual support::async::Awaitable<std::expected<void, std::string>> answer_permission(
      std::string cli_request_id, claude::PermissionDecision decision) = 0;
  // Switches the CLI's permission mode and waits for its answer within the driver's control time limit.
  virtual support::async::Awaitable<std::expected<void, std::string>> set_permission_mode(
      claude::ClaudePermissionMode mode) = 0;
};

// A pending approval or question taken out of the mapping state, with what answering the CLI needs.
struct ClaudeResolution {
  std::string cli_request_id;
  claude::PermissionRequest request;           // as the CLI asked it
  std::optional<support::Json> updated_input;  // a question's answers, as the CLI takes them back
  contracts::InternalCommand command;          // the resolution row
};
struct ClaudeResolving {
  std::optional<ClaudeResolution> resolution;  // none: the request is not pending
  // The outbox's flush lock, taken before the mapping's lock was let go: what the pump mapped before the
  // resolution is flushed before it.
  OutboxFlushGuard flush;
};

// The parts of a Claude session's mapping state that other tasks use. Each call takes the lock the session's
// pump maps the CLI's output under, so the two never see each other half-way.
class ClaudeSessionMapping {
 public:
  virtual ~ClaudeSessionMapping() = default;
  // The id of the turn the mapping holds open, or none.
  virtual support::async::Awaitable<std::optional<std::string>> open_turn_id() = 0;
  support::async::Awaitable<bool> has_open_turn();
  virtual support::async::Awaitable<std::optional<std::string>> task_tool_use_id(std::string task_id) = 0;
  // A user message arrives: closes a turn the mapping opened by itself for output that came without a turn
  // start, then opens a turn unless one is open, counting on from `before` (the thread's totals the read
  // model holds) unless it has just closed a turn of its own. The commands of both, in dispatch order.
  virtual support::async::Awaitable<std::vector<contracts::InternalCommand>> open_user_turn(mapping::ThreadTotals before) = 0;
  // Forgets the open turn without any command (its delivery failed; the caller settles the thread).
  virtual support::async::Awaitable<void> drop_open_turn() = 0;
  // Resolves a pending approval (or a question answered as one) or a pending question.
  virtual support::async::Awaitable<ClaudeResolving> resolve_approval(std::string request_id,
                                                                   contracts::ProviderApprovalDecision decision,
                                                                   std::shared_ptr<Outbox> outbox) = 0;
  virtual support::async::Awaitable<ClaudeResolving> resolve_user_input(std::string request_id, support::Json answers,
                                                                     std::shared_ptr<Outbox> outbox) = 0;
  virtual support::async::Awaitable<void> set_runtime_mode(contracts::RuntimeMode mode) = 0;
  // Whether the agent has put the CLI into plan mode by itself since the last call; clears the mark.
  virtual support::async::Awaitable<bool> take_agent_plan_mode() = 0;
  // The CLI session id the mapping knows (the launch's, or the one the CLI reported); none when unknown.
  virtual support::async::Awaitable<std::optional<std::string>> claude_session_id() = 0;
  // The user asked the session to stop: the open turn is to end interrupted, however the CLI ends it.
  virtual support::async::Awaitable<void> note_stop_requested() = 0;
  // Whether the CLI's exit has been mapped.
  virtual support::async::Awaitable<bool> process_exited() = 0;
};

inline constexpr std::chrono::seconds kClaudeControlTimeout{60};

struct ClaudeSession {
  std::string thread_id;
  std::filesystem::path cwd;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  codex::SharedLocked<std::unique_ptr<ClaudeSessionProcess>> process;
  std::shared_ptr<ClaudeSessionMapping> mapper;
  std::shared_ptr<Outbox> outbox;  // the session's outbox, shared with the pump
  support::async::TaskHandle pump;
  contracts::RuntimeMode runtime_mode = contracts::kDefaultRuntimeMode;
  // The permission mode the CLI was launched with or last switched to.
  claude::ClaudePermissionMode permission_mode = claude::ClaudePermissionMode::Default;
};

struct LiveProviderSession {
  std::variant<ClaudeSession, CodexSession> session;
  std::uint64_t last_used = 0;  // the reactor's use count at the session's last turn; under the table's lock
};

// The two shared handles of a session, taken without the session table's lock.
struct LiveSessionHandles {
  struct Claude {
    codex::SharedLocked<std::unique_ptr<ClaudeSessionProcess>> process;
    std::shared_ptr<ClaudeSessionMapping> mapper;
  };
  struct Codex {
    codex::SharedLocked<codex::CodexClient> client;
    codex::SharedLocked<ProviderMapper> mapper;
  };
  std::variant<Claude, Codex> handles;  // Claude 0, Codex 1
};

LiveSessionHandles split_session_handles(const LiveProviderSession& session);

// The thread's entry in the session table, or none; the table is locked only for the look-up, so what is
// done with the entry afterwards keeps no other thread waiting.
support::async::Awaitable<std::shared_ptr<LiveProviderSession>> find_live_session(std::shared_ptr<SessionTable> sessions,
                                                                               std::string thread_id);

// The session's runtime-mode byte without waiting: Claude's launch value; Codex's mapping state when its
// lock is free now, else 0.
std::uint8_t peek_session_flag(const LiveProviderSession& session);

// Whether the launch values equal the thread's selection (Codex: the model only; each turn carries its
// effort).
bool session_ids_match(const LiveProviderSession& session, const std::optional<std::string>& model,
                       const std::optional<std::string>& effort);

support::async::Awaitable<bool> session_has_open_turn(LiveSessionHandles handles);

// Whether the session's agent process (the Claude CLI or the app-server) has exited: such a session takes no
// more turns.
support::async::Awaitable<bool> session_process_exited(LiveSessionHandles handles);

// The id of the turn the session's mapping state holds open, or none.
support::async::Awaitable<std::optional<std::string>> session_open_turn_id(LiveSessionHandles handles);

// Marks the session's mapping state: the user asked it to stop, so the open turn ends interrupted whatever
// the agent reports, or its exit.
support::async::Awaitable<void> note_stop_requested(LiveSessionHandles handles);

support::async::Awaitable<std::optional<std::string>> lookup_session_task_tool_use_id(
    std::shared_ptr<ClaudeSessionMapping> mapper, std::string task_id);

// One control request at a time per session: the process lock is held for the whole exchange.
support::async::Awaitable<std::expected<support::Json, std::string>> send_session_control_request(
    codex::SharedLocked<std::unique_ptr<ClaudeSessionProcess>> process, support::Json body);

// Ends the session; never fails. Claude: close the input, give the pump 10 s to drain, end the child (its
// exit, mapped by the pump, closes what was pending). Codex: stop the pump, shut the client down, and give
// back the commands that close the requests the app-server left pending (nobody can answer them now).
support::async::Awaitable<std::vector<contracts::InternalCommand>> shutdown_provider_session(LiveProviderSession session);

// shutdown_provider_session, then the closing commands dispatched for `thread` through `port` (a refusal is
// logged).
support::async::Awaitable<void> end_provider_session(LiveProviderSession session, server::ServerRuntime port,
                                                  std::string thread);

}  // namespace kavri::provider
