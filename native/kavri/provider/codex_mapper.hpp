// The Codex side of a session's mapping state: making it for a Codex session, the provider cursor a Codex
// session saves, opening a turn, and the seam through which the session pump maps the app-server's
// messages into thread commands.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kavri/codex/message.hpp"
#include "kavri/contracts/commands/commands.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/server/runtime/runtime_port.hpp"

namespace kavri::provider {

using mapping::PendingCodexRequest;
using mapping::ProviderMapper;

ProviderMapper new_codex_mapper(contracts::ThreadId thread_id, std::optional<contracts::ProviderInstanceId> instance,
                                contracts::RuntimeMode runtime_mode);

// Provider "codex" with the app-server thread id; none while that id is unknown.
std::optional<server::ProviderCursor> build_codex_session_record(const ProviderMapper& mapper);

// Forgets the previous turn's app-server state and opens a new turn; gives the session.set that says so.
// Requests the app-server raised before stay answerable.
std::vector<contracts::InternalCommand> reset_and_open_turn(ProviderMapper& mapper);

// Turns one app-server message into thread commands, in dispatch order; tests replace it.
class CodexMessageMapper {
 public:
  virtual ~CodexMessageMapper() = default;
  virtual std::vector<contracts::InternalCommand> map_codex_message(ProviderMapper& mapper,
                                                                    const codex::CodexMessage& message);
};

std::shared_ptr<CodexMessageMapper> default_codex_message_mapper();

}  // namespace kavri::provider
