// The six terminal operations: open, write, resize, clear, close and restart. Plain blocking functions (they
// touch the file system and the pseudo-terminal): the server runs them on its blocking pool.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/server/terminal/pty.hpp"
#include "kavri/server/terminal/terminal_error.hpp"
#include "kavri/server/terminal/terminal_manager.hpp"
#include "kavri/server/terminal/terminal_records.hpp"

namespace kavri::server::terminal {

struct TerminalOpenRequest {
  std::string thread_id;
  std::string terminal_id;
  std::string cwd;
  std::optional<std::string> worktree_path;
  PtySize size;
  // Laid over TERM and COLORTERM in this order.
  std::vector<std::pair<std::string, std::string>> env;
  // Where the shell starts when set (the cwd as the server resolved it); the cwd otherwise.
  std::optional<std::string> start_dir;
  // Who opens it; the terminal belongs to it.
  TerminalClient client;
};

// The cwd refusals of an open: cwd not found (nothing there, or nothing the system lets us look at), cwd
// not a directory (links followed).
std::optional<TerminalError> check_terminal_cwd(const std::string& cwd);

// An open of a key that another open is starting waits for it. A key held by a terminal the request's client
// does not reach is refused (kTerminalOfAnotherClient). A running session under the key answers its snapshot
// and nothing else happens (the request's cwd, size and env are ignored). Otherwise a key the table has no room
// for is refused (TerminalLimits), the cwd is checked, the shell started on a new terminal, "started" and the
// metadata upsert published, the session registered (replacing an exited one) and its output reader started;
// the answer is the new snapshot (sequence 0). So one key never has two shells.
std::expected<TerminalSessionSnapshot, TerminalError> open_terminal_session(const TerminalManager& manager,
                                                                            TerminalOpenRequest request);
// The refusal of an open or a restart on a key that holds another client's terminal.
inline constexpr std::string_view kTerminalOfAnotherClient = "this terminal belongs to another client";

// Write, resize and clear find only a terminal `caller` reaches (terminal_reachable); another client's is
// answered as a missing one.
//
// Queues the text's bytes for the shell, which its output reader writes as the shell takes them; nothing
// once it has exited. Never waits: input that would pass the terminal's limit (kTerminalInputLimit) is
// refused with a manager error.
std::expected<void, TerminalError> write_terminal_input(const TerminalManager& manager, std::string_view thread_id,
                                                        std::string_view terminal_id, std::string_view data,
                                                        const TerminalClient& caller = std::nullopt);
std::expected<void, TerminalError> resize_terminal_session(const TerminalManager& manager, std::string_view thread_id,
                                                           std::string_view terminal_id, PtySize size,
                                                           const TerminalClient& caller = std::nullopt);
// Empties the history and publishes "cleared"; the shell's screen is not touched.
std::expected<void, TerminalError> clear_terminal_history(const TerminalManager& manager, std::string_view thread_id,
                                                          std::string_view terminal_id,
                                                          const TerminalClient& caller = std::nullopt);
// The one terminal, or every terminal of the thread without an id, of those `caller` reaches: each is ended
// with every process it started, "closed" is published and "remove" sent on the metadata channel. Never fails.
void close_terminal_sessions(const TerminalManager& manager, std::string_view thread_id,
                             std::optional<std::string_view> terminal_id, const TerminalClient& caller = std::nullopt);
// Ends the session under the key (no events), opens a new one and publishes "restarted" for it; answers the
// open's snapshot. A key that holds another client's terminal is refused as for an open.
std::expected<TerminalSessionSnapshot, TerminalError> restart_terminal_session(const TerminalManager& manager,
                                                                               TerminalOpenRequest request);

}  // namespace kavri::server::terminal
