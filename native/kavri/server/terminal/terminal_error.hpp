// The server's terminal failures and the RPC errors they become.
#pragma once

#include <string>
#include <variant>

#include "kavri/server/app/rpc_error.hpp"

namespace kavri::server::terminal {

struct TerminalCwdNotFound {
  std::string cwd;
  bool operator==(const TerminalCwdNotFound&) const = default;
};
struct TerminalCwdNotDirectory {
  std::string cwd;
  bool operator==(const TerminalCwdNotDirectory&) const = default;
};
struct TerminalSessionLookup {
  std::string thread_id;
  std::string terminal_id;
  bool operator==(const TerminalSessionLookup&) const = default;
};
// A failure of the pseudo-terminal layer (opening the terminal, starting the shell).
struct TerminalManagerFailure {
  std::string message;
  bool operator==(const TerminalManagerFailure&) const = default;
};

using TerminalError =
    std::variant<TerminalCwdNotFound, TerminalCwdNotDirectory, TerminalSessionLookup, TerminalManagerFailure>;

// "Terminal cwd does not exist: {cwd}", "Terminal cwd is not a directory: {cwd}",
// "terminal {terminalId} on thread {threadId} not found", "pty: {message}".
std::string terminal_error_text(const TerminalError& error);

// The manager kind with the pseudo-terminal layer's message.
TerminalError to_terminal_manager_error(std::string message);

// `rejected` with the display text and the tagged record as details: {"_tag":"TerminalCwdNotFoundError",
// "cwd"}, {"_tag":"TerminalCwdNotDirectoryError","cwd"}, {"_tag":"TerminalSessionLookupError","threadId",
// "terminalId"}, {"_tag":"TerminalManagerError","message": the display text}.
RpcError terminal_error_to_rpc_error(const TerminalError& error);

}  // namespace kavri::server::terminal
