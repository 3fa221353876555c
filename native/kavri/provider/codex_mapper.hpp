// The mapping state of one Codex session, and the seam through which the session pump turns the
// app-server's messages into thread commands. The state holds the fields shared with the Claude sessions'
// state that the Codex side needs (thread, provider, runtime mode, open turn, provider session id) and the
// Codex fields: the app-server's thread and running-turn ids, the message items already streamed, and the
// app-server's requests still waiting for an answer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kavri/codex/message.hpp"
#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider {

struct CodexOpenTurn {
  contracts::TurnId turn_id;
  contracts::MessageId assistant_message_id;
  std::string started_at;
};

struct PendingCodexRequest {
  std::string method;
  support::Json id;  // the JSON-RPC id, exactly as received
};

struct CodexMapper {
  contracts::ThreadId thread_id;
  std::string provider_name = "codex";
  std::optional<contracts::ProviderInstanceId> provider_instance_id;
  contracts::RuntimeMode runtime_mode = contracts::kDefaultRuntimeMode;
  std::optional<std::string> provider_session_id;
  std::optional<CodexOpenTurn> open_turn;
  std::uint64_t command_counter = 0;

  std::optional<std::string> codex_thread_id;  // the app-server's thread
  std::optional<std::string> codex_turn_id;    // the app-server's running turn
  std::set<std::string> streamed_message_items;
  std::map<std::string, PendingCodexRequest> pending_server_requests;  // by approval request id
};

CodexMapper new_codex_mapper(contracts::ThreadId thread_id, std::optional<contracts::ProviderInstanceId> instance,
                             contracts::RuntimeMode runtime_mode);

// Provider "codex" with the app-server thread id; none while that id is unknown.
std::optional<server::ProviderCursor> build_codex_session_record(const CodexMapper& mapper);

// "provider:{threadId}:{purpose}:{uuid}".
contracts::CommandId new_provider_command_id(CodexMapper& mapper, std::string_view purpose);

// A thread.session.set for the mapper's session with `status`; the open turn is the active turn only while
// starting or running.
contracts::InternalCommand build_session_set_command(CodexMapper& mapper, contracts::OrchestrationSessionStatus status,
                                                     std::optional<std::string> last_error);

// Forgets the previous turn's app-server state and opens a new turn; gives the session.set that says so.
std::vector<contracts::InternalCommand> reset_and_open_turn(CodexMapper& mapper);

// The text of an app-server exit in the thread.
std::string codex_exit_text(std::optional<std::int32_t> code);

// Turns one app-server message into thread commands, in dispatch order. Until the full mapping of the
// app-server's notifications and requests is in place this maps only the exit (a runtime error and the
// session in error); everything else yields nothing.
class CodexMessageMapper {
 public:
  virtual ~CodexMessageMapper() = default;
  virtual std::vector<contracts::InternalCommand> map_codex_message(CodexMapper& mapper,
                                                                    const codex::CodexMessage& message);
};

std::shared_ptr<CodexMessageMapper> default_codex_message_mapper();

}  // namespace kavri::provider
