#include "kavri/server/terminal/sessions.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "kavri/core/time/time.hpp"
#include "kavri/server/terminal/pump.hpp"
#include "kavri/server/terminal/registry.hpp"

namespace kavri::server::terminal {

namespace {

using Sessions = decltype(TerminalTable::sessions);

TerminalSession* find_session(Sessions& sessions, std::string_view thread_id, std::string_view terminal_id) {
  auto found = sessions.find(TerminalKey{std::string(thread_id), std::string(terminal_id)});
  return found == sessions.end() ? nullptr : &found->second;
}

TerminalError lookup_error(std::string_view thread_id, std::string_view terminal_id) {
  return TerminalSessionLookup{std::string(thread_id), std::string(terminal_id)};
}

// The refusal of a new terminal under `key` when the table holds as many as it may (an entry under the
// key itself is replaced, not added); caller holds "terminals".
std::optional<TerminalError> refuse_beyond_limits(const TerminalTable& table, const TerminalKey& key) {
  if (table.sessions.contains(key)) return std::nullopt;
  const std::size_t of_thread = static_cast<std::size_t>(std::ranges::count_if(
      table.sessions, [&](const auto& entry) { return entry.first.thread_id == key.thread_id; }));
  if (of_thread >= table.limits.per_thread)
    return to_terminal_manager_error("this thread already has " + std::to_string(table.limits.per_thread) +
                                     " terminals; close one to open another");
  if (table.sessions.size() >= table.limits.per_server)
    return to_terminal_manager_error("the server already has " + std::to_string(table.limits.per_server) +
                                     " terminals; close one to open another");
  return std::nullopt;
}

std::optional<std::string_view> shell_variable() {
  const char* value = std::getenv("SHELL");
  if (!value) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

std::optional<TerminalError> check_terminal_cwd(const std::string& cwd) {
  std::error_code ec;
  const auto status = std::filesystem::status(cwd, ec);
  // A path the system cannot look at counts as missing.
  if (ec || !std::filesystem::exists(status)) return TerminalCwdNotFound{cwd};
  if (!std::filesystem::is_directory(status)) return TerminalCwdNotDirectory{cwd};
  return std::nullopt;
}

std::expected<TerminalSessionSnapshot, TerminalError> open_terminal_session(const TerminalManager& manager,
                                                                            TerminalOpenRequest request) {
  TerminalTable& table = *manager.terminals;
  TerminalKey key{request.thread_id, request.terminal_id};
  {
    std::unique_lock lock(table.mutex);
    table.opened.wait(lock, [&] { return !table.opening.contains(key); });
    if (const TerminalSession* running = find_session(table.sessions, request.thread_id, request.terminal_id);
        running && !running->exited)
      return build_terminal_snapshot(*running);
    if (auto refused = refuse_beyond_limits(table, key)) return std::unexpected(std::move(*refused));
    table.opening.insert(key);
  }
  // Whichever way this open ends, the opens of the key that wait go on.
  struct OpeningMark {
    TerminalTable& table;
    const TerminalKey& key;
    ~OpeningMark() {
      {
        std::lock_guard lock(table.mutex);
        table.opening.erase(key);
      }
      table.opened.notify_all();
    }
  } opening{table, key};
  if (auto refused = check_terminal_cwd(request.cwd)) return std::unexpected(std::move(*refused));

  ShellCommand command;
  command.program = choose_terminal_shell(shell_variable());
  command.cwd = request.start_dir.value_or(request.cwd);
  command.env = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
  for (auto& entry : request.env) command.env.push_back(std::move(entry));
  command.size = request.size;
  auto spawned = spawn_shell_on_pty(command);
  if (!spawned) return std::unexpected(to_terminal_manager_error(std::move(spawned.error())));

  TerminalSession session;
  session.thread_id = request.thread_id;
  session.terminal_id = request.terminal_id;
  session.cwd = std::move(request.cwd);
  session.worktree_path = std::move(request.worktree_path);
  session.updated_at = core::now_iso();
  session.pid = spawned->child->pid();
  session.pty = spawned->master;
  session.input = spawned->master;
  session.child = std::move(spawned->child);
  session.size = request.size;
  session.generation = ++table.last_generation;
  const std::uint64_t generation = session.generation;
  std::shared_ptr<PtyMaster> reader = std::move(spawned->master);

  TerminalSessionSnapshot snapshot = build_terminal_snapshot(session);
  support::Json started = support::Json::object();
  started["type"] = "started";
  started["snapshot"] = terminal_record_value(snapshot);

  {
    std::lock_guard lock(table.mutex);
    if (auto refused = refuse_beyond_limits(table, key)) {
      // Other terminals took the last places while this shell started.
      release_terminal_session(session);
      return std::unexpected(std::move(*refused));
    }
    auto [at, inserted] = table.sessions.try_emplace(key);
    // an exited session under the key (no other open of it runs meanwhile)
    if (!inserted) release_terminal_session(at->second);
    // announced under the lock, so a close or a second open cannot overtake the start
    publish_terminal_event(*manager.events, session, std::move(started));
    publish_terminal_upsert(*manager.metadata, session);
    at->second = std::move(session);
  }
  if (auto failed = start_terminal_pump(manager, key, generation, std::move(reader))) {
    // Without a reader nobody would take the shell's output: end the terminal as a close would.
    close_terminal_sessions(manager, key.thread_id, key.terminal_id);
    return std::unexpected(to_terminal_manager_error(std::move(*failed)));
  }
  return snapshot;
}

std::expected<void, TerminalError> write_terminal_input(const TerminalManager& manager, std::string_view thread_id,
                                                        std::string_view terminal_id, std::string_view data) {
  std::shared_ptr<PtyMaster> input;
  {
    std::lock_guard lock(manager.terminals->mutex);
    const TerminalSession* session = find_session(manager.terminals->sessions, thread_id, terminal_id);
    if (!session) return std::unexpected(lookup_error(thread_id, terminal_id));
    input = session->input;
  }
  // Queued for the terminal's reader, which writes it as the shell takes it: a shell that reads no input
  // holds no caller, and what it has not taken is bounded.
  if (input && input->queue_input(data) == PtyMaster::Queued::full)
    return std::unexpected(to_terminal_manager_error(
        "the terminal's input is full: its shell has not read the last " +
        std::to_string(input->queued_input() / 1024) + " KiB yet"));
  return {};
}

std::expected<void, TerminalError> resize_terminal_session(const TerminalManager& manager, std::string_view thread_id,
                                                           std::string_view terminal_id, PtySize size) {
  std::lock_guard lock(manager.terminals->mutex);
  TerminalSession* session = find_session(manager.terminals->sessions, thread_id, terminal_id);
  if (!session) return std::unexpected(lookup_error(thread_id, terminal_id));
  session->size = size;
  if (session->pty) session->pty->resize(size);
  return {};
}

std::expected<void, TerminalError> clear_terminal_history(const TerminalManager& manager, std::string_view thread_id,
                                                          std::string_view terminal_id) {
  std::lock_guard lock(manager.terminals->mutex);
  TerminalSession* session = find_session(manager.terminals->sessions, thread_id, terminal_id);
  if (!session) return std::unexpected(lookup_error(thread_id, terminal_id));
  session->history.clear();
  support::Json cleared = support::Json::object();
  cleared["type"] = "cleared";
  publish_terminal_event(*manager.events, *session, std::move(cleared));
  return {};
}

void close_terminal_sessions(const TerminalManager& manager, std::string_view thread_id,
                             std::optional<std::string_view> terminal_id) {
  TerminalTable& table = *manager.terminals;
  std::lock_guard lock(table.mutex);
  std::vector<TerminalKey> keys;
  for (const auto& [key, session] : table.sessions)
    if (key.thread_id == thread_id && (!terminal_id || key.terminal_id == *terminal_id)) keys.push_back(key);
  for (const TerminalKey& key : keys) {
    auto node = table.sessions.extract(key);
    TerminalSession& session = node.mapped();
    release_terminal_session(session);
    support::Json closed = support::Json::object();
    closed["type"] = "closed";
    publish_terminal_event(*manager.events, session, std::move(closed));
    support::Json removed = support::Json::object();
    removed["type"] = "remove";
    removed["threadId"] = key.thread_id;
    removed["terminalId"] = key.terminal_id;
    manager.metadata->send(std::make_shared<const TerminalItem>(std::move(removed)));
  }
}

std::expected<TerminalSessionSnapshot, TerminalError> restart_terminal_session(const TerminalManager& manager,
                                                                               TerminalOpenRequest request) {
  TerminalTable& table = *manager.terminals;
  const TerminalKey key{request.thread_id, request.terminal_id};
  {
    std::lock_guard lock(table.mutex);
    if (auto node = table.sessions.extract(key)) release_terminal_session(node.mapped());
  }
  auto opened = open_terminal_session(manager, std::move(request));
  if (!opened) return opened;
  std::lock_guard lock(table.mutex);
  auto found = table.sessions.find(key);
  if (found == table.sessions.end()) return std::unexpected(lookup_error(key.thread_id, key.terminal_id));
  support::Json restarted = support::Json::object();
  restarted["type"] = "restarted";
  restarted["snapshot"] = terminal_record_value(build_terminal_snapshot(found->second));
  publish_terminal_event(*manager.events, found->second, std::move(restarted));
  return opened;
}

}  // namespace kavri::server::terminal
