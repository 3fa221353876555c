// The six unary terminal methods over the terminal operations, and the parameter readers they share with
// the attach stream. Blocking: run on the blocking pool.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/terminal/pty.hpp"
#include "kavri/server/terminal/terminal_manager.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::terminal {

// "data": a string of at least one byte, untrimmed; else `invalid_params` "data is required".
std::expected<std::string_view, RpcError> require_data_param(const support::Json& params);
// "cols" and "rows": a non-negative JSON integer, 0 counting as 1 and clamped to 1000 columns and 500 rows;
// anything else (missing, negative, fractional, text) gives 120 and 30.
PtySize read_terminal_size(const support::Json& params);
// The string-valued members of the "env" object, names and texts unchanged; nothing else.
std::vector<std::pair<std::string, std::string>> read_env_param(const support::Json& params);

// terminal.open and terminal.restart answer the snapshot, the others null. "threadId" is read first, then
// the method's own parameters; a terminal failure is `rejected` with its tagged record as details.
std::expected<support::Json, RpcError> run_terminal_method(std::string_view method, const support::Json& params,
                                                           const TerminalManager& manager);

}  // namespace kavri::server::terminal
