// The terminal table: one session per (thread id, terminal id), guarded by the mutex "terminals", which is
// also held while an event of a registered session is published, so one session's events leave in the
// order of their sequence numbers. The sessions' operations are terminal/sessions.hpp; their output
// readers terminal/pump.hpp.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kavri/server/terminal/pty.hpp"
#include "kavri/server/terminal/terminal_history.hpp"
#include "kavri/server/terminal/terminal_manager.hpp"
#include "kavri/server/terminal/terminal_records.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::terminal {

struct TerminalKey {
  std::string thread_id;
  std::string terminal_id;
  bool operator==(const TerminalKey&) const = default;
};

struct TerminalKeyHash {
  std::size_t operator()(const TerminalKey& key) const noexcept;
};

struct TerminalSession {
  std::string thread_id;
  std::string terminal_id;
  TerminalClient client;  // who opened it
  std::string cwd;
  std::optional<std::string> worktree_path;  // stored and reported only
  TerminalHistory history;
  std::string updated_at;
  std::optional<std::uint32_t> pid;
  std::optional<std::int32_t> exit_code;
  std::uint64_t sequence = 0;  // events published for this session so far
  std::shared_ptr<PtyMaster> pty;
  std::shared_ptr<PtyMaster> input;  // gone once the shell has exited
  std::shared_ptr<PtyChild> child;
  PtySize size;
  bool exited = false;
  // Whether a program the shell started runs in the terminal's foreground, as its output reader last saw.
  bool has_running_subprocess = false;
  // This session's identity: its output reader acts only while the session under its key has it, never on
  // a later session registered under the same key.
  std::uint64_t generation = 0;
};

// How many terminals (running or exited, each holding its history) one thread and the whole server keep, and
// of those one paired client and all paired clients together: the owner always has room for the rest.
struct TerminalLimits {
  std::size_t per_thread = 16;
  std::size_t per_server = 64;
  std::size_t per_client = 16;
  std::size_t paired_clients = 48;
};

struct TerminalTable {
  std::mutex mutex;  // "terminals"
  TerminalLimits limits;
  std::unordered_map<TerminalKey, TerminalSession, TerminalKeyHash> sessions;
  std::atomic<std::uint64_t> last_generation{0};
  // Keys whose shell an open is starting. Another open of such a key waits (on `opened`, under "terminals")
  // and answers the shell that one started: a viewport's attach and the drawer's open of a new terminal
  // arrive together, and two shells under one key showed a stream the first one's prompt and then the second's.
  std::unordered_set<TerminalKey, TerminalKeyHash> opening;
  std::condition_variable opened;
};

struct RunningTerminal {
  std::string thread_id;
  std::string terminal_id;
  std::uint32_t pid = 0;
  bool operator==(const RunningTerminal&) const = default;
};

// Advances the session's sequence, stamps its updatedAt, puts "threadId", "terminalId" and "sequence" into
// `event` (replacing members of those names) and sends it. For a registered session the caller holds
// "terminals".
void publish_terminal_event(TerminalChannel& events, TerminalSession& session, support::Json event);
// Sends {"type":"upsert","terminal": the session's summary} on the metadata channel.
void publish_terminal_upsert(TerminalChannel& metadata, const TerminalSession& session);

TerminalSessionSnapshot build_terminal_snapshot(const TerminalSession& session);
TerminalSummary build_terminal_metadata(const TerminalSession& session);

// Each takes "terminals" for its walk; `caller` sees only the terminals it reaches (terminal_reachable).
std::optional<TerminalSessionSnapshot> get_terminal_snapshot(const TerminalManager& manager, std::string_view thread_id,
                                                             std::string_view terminal_id,
                                                             const TerminalClient& caller = std::nullopt);
std::vector<TerminalSummary> list_terminal_metadata(const TerminalManager& manager,
                                                    const TerminalClient& caller = std::nullopt);
// The sessions that have not exited and have a process id.
std::vector<RunningTerminal> list_running_terminal_pids(const TerminalManager& manager);

// Lets go of a session taken out of the table (caller holds "terminals"): kills its shell and every process
// of the shell's session (background jobs too), drops its input and its controlling side (stopping its
// output reader, which closes the terminal), and reaps the shell on the blocking pool, so that no zombie is
// left.
void release_terminal_session(TerminalSession& session);

}  // namespace kavri::server::terminal
