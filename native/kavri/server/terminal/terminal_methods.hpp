// The six unary terminal methods over the terminal operations, and the parameter readers they share with
// the attach stream. Blocking: run on the blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/terminal/pty.hpp"
#include "kavri/server/terminal/sessions.hpp"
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

// Where a client may start a shell: the folder it names, resolved, or the refusal. Terminals open only in
// the server's project folders (server/workspace/project_directory.hpp), never in its own.
using TerminalCwdConfinement =
    std::function<std::expected<std::filesystem::path, RpcError>(std::string_view cwd)>;

// Gives an open or a restart the folder its shell starts in, unless its terminal runs already (an open of a
// running terminal of the request's client answers it as it is): the cwd refusals of the terminal first
// (check_terminal_cwd), then `confine`'s. Without `confine` nothing is confined. Blocking when `confine` is.
std::expected<void, RpcError> confine_terminal_start(const TerminalManager& manager, TerminalOpenRequest& request,
                                                     const TerminalCwdConfinement& confine, bool restart);

// terminal.open and terminal.restart answer the snapshot, the others null. "threadId" is read first, then
// the method's own parameters; a terminal failure is `rejected` with its tagged record as details. An open
// or a restart goes through `confine` first. `caller` opens its own terminals and reaches only those
// (terminal_reachable).
std::expected<support::Json, RpcError> run_terminal_method(std::string_view method, const support::Json& params,
                                                           const TerminalManager& manager,
                                                           const TerminalCwdConfinement& confine = {},
                                                           const TerminalClient& caller = std::nullopt);

// Whether the method waits for nothing: every terminal method but terminal.open and terminal.restart, which
// start a shell (and confine its folder), holds "terminals" only for bounded work.
bool is_quick_terminal_method(std::string_view method);

}  // namespace kavri::server::terminal
