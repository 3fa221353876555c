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

// The session under the key when `caller` reaches it.
TerminalSession* find_reachable(Sessions& sessions, std::string_view thread_id, std::string_view terminal_id,
                                const TerminalClient& caller) {
  TerminalSession* session = find_session(sessions, thread_id, terminal_id);
  return session && terminal_reachable(session->client, caller) ? session : nullptr;
}

TerminalError of_another_client() { return to_terminal_manager_error(std::string(kTerminalOfAnotherClient)); }

TerminalError lookup_error(std::string_view thread_id, std::string_view terminal_id) {
  return TerminalSessionLookup{std::string(thread_id), std::string(terminal_id)};
}

// The refusal of a new terminal of `client` under `key`: the key holds a terminal the client does not reach,
// or the table holds as many as it may (an entry under the key itself is replaced, not added); caller holds
// "terminals".
std::optional<TerminalError> refuse_beyond_limits(const TerminalTable& table, const TerminalKey& key,
                                                  const TerminalClient& client) {
  if (auto held = table.sessions.find(key); held != table.sessions.end())
    return terminal_reachable(held->second.client, client) ? std::nullopt : std::optional(of_another_client());
  const auto count = [&](auto&& counted) {
    return static_cast<std::size_t>(std::ranges::count_if(table.sessions, counted));
  };
  const auto full = [](std::string_view who, std::size_t limit) {
    return to_terminal_manager_error(std::string(who) + " already has " + std::to_string(limit) +
                                     " terminals; close one to open another");
  };
  if (count([&](const auto& entry) { return entry.first.thread_id == key.thread_id; }) >= table.limits.per_thread)
    return full("this thread", table.limits.per_thread);
  if (table.sessions.size() >= table.limits.per_server) return full("the server", table.limits.per_server);
  if (!client) return std::nullopt;
  if (count([&](const auto& entry) { return entry.second.client == client; }) >= table.limits.per_client)
    return full("this client", table.limits.per_client);
  if (count([](const auto& entry) { return entry.second.client.has_value(); }) >= table.limits.paired_clients)
    return to_terminal_manager_error("the server's paired clients already have " +
                                     std::to_string(table.limits.paired_clients) +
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
    if (const TerminalSession* running = find_reachable(table.sessions, request.thread_id, request.terminal_id,
                                                        request.client);
        running && !running->exited)
      return build_terminal_snapshot(*running);
    if (auto refused = refuse_beyond_limits(table, key, request.client)) return std::unexpected(std::move(*refused));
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
  session.client = request.client;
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
    if (auto refused = refuse_beyond_limits(table, key, session.client)) {
      // Other terminals took the last places, or this key, while this shell started.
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
                                                        std::string_view terminal_id, std::string_view data,
                                                        const TerminalClient& caller) {
  std::shared_ptr<PtyMaster> input;
  {
    std::lock_guard lock(manager.terminals->mutex);
    const TerminalSession* session = find_reachable(manager.terminals->sessions, thread_id, terminal_id, caller);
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
                                                           std::string_view terminal_id, PtySize size,
                                                           const TerminalClient& caller) {
  std::lock_guard lock(manager.terminals->mutex);
  TerminalSession* session = find_reachable(manager.terminals->sessions, thread_id, terminal_id, caller);
  if (!session) return std::unexpected(lookup_error(thread_id, terminal_id));
  session->size = size;
  if (session->pty) session->pty->resize(size);
  return {};
}

std::expected<void, TerminalError> clear_terminal_history(const TerminalManager& manager, std::string_view thread_id,
                                                          std::string_view terminal_id, const TerminalClient& caller) {
  std::lock_guard lock(manager.terminals->mutex);
  TerminalSession* session = find_reachable(manager.terminals->sessions, thread_id, terminal_id, caller);
  if (!session) return std::unexpected(lookup_error(thread_id, terminal_id));
  session->history.clear();
  support::Json cleared = support::Json::object();
  cleared["type"] = "cleared";
  publish_terminal_event(*manager.events, *session, std::move(cleared));
  return {};
}

void close_terminal_sessions(const TerminalManager& manager, std::string_view thread_id,
                             std::optional<std::string_view> terminal_id, const TerminalClient& caller) {
  TerminalTable& table = *manager.terminals;
  std::lock_guard lock(table.mutex);
  std::vector<TerminalKey> keys;
  for (const auto& [key, session] : table.sessions)
    if (key.thread_id == thread_id && (!terminal_id || key.terminal_id == *terminal_id) &&
        terminal_reachable(session.client, caller))
      keys.push_back(key);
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
    manager.metadata->send(std::make_shared<const TerminalItem>(std::move(removed), session.client));
  }
}

std::expected<TerminalSessionSnapshot, TerminalError> restart_terminal_session(const TerminalManager& manager,
                                                                               TerminalOpenRequest request) {
  TerminalTable& table = *manager.terminals;
  const TerminalKey key{request.thread_id, request.terminal_id};
  {
    std::lock_guard lock(table.mutex);
    if (auto held = table.sessions.find(key); held != table.sessions.end()) {
      if (!terminal_reachable(held->second.client, request.client)) return std::unexpected(of_another_client());
      release_terminal_session(held->second);
      table.sessions.erase(held);
    }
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
