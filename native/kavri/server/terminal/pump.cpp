#include "kavri/server/terminal/pump.hpp"

#include <array>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "kavri/server/terminal/shell_processes.hpp"
#include "kavri/server/terminal/subprocess_watch.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::terminal {

namespace {

constexpr std::size_t kReadSize = 8192;

// The session this reader was started for, if it is still under its key.
TerminalSession* own_session(TerminalTable& table, const TerminalKey& key, std::uint64_t generation) {
  auto found = table.sessions.find(key);
  if (found == table.sessions.end() || found->second.generation != generation) return nullptr;
  return &found->second;
}

}  // namespace

std::optional<std::string> start_terminal_pump(const TerminalManager& manager, const TerminalKey& key,
                                               std::uint64_t generation, std::shared_ptr<PtyMaster> reader) {
  try {
    std::thread(pump_terminal_output, manager, key, generation, std::move(reader)).detach();
    return std::nullopt;
  } catch (const std::system_error& e) {
    return std::string("output reader: ") + e.what();
  }
}

void pump_terminal_output(TerminalManager manager, TerminalKey key, std::uint64_t generation,
                          std::shared_ptr<PtyMaster> reader) {
  TerminalTable& table = *manager.terminals;
  std::optional<std::uint32_t> shell_pid;
  {
    std::lock_guard lock(table.mutex);
    TerminalSession* session = own_session(table, key, generation);
    if (!session) return;
    shell_pid = session->pid;
  }
  SubprocessWatch watch;
  std::array<char, kReadSize> buffer;
  for (;;) {
    const PtyIo io = reader->serve(buffer, watch.wait(SubprocessWatch::Clock::now()));
    if (io.ended) break;
    const auto now = SubprocessWatch::Clock::now();
    if (io.read > 0 || io.wrote) watch.activity(now);
    if (io.read > 0) {
      const std::string_view chunk(buffer.data(), io.read);
      support::Json output = support::Json::object();
      output["type"] = "output";
      output["data"] = support::process::to_valid_utf8(chunk);
      std::lock_guard lock(table.mutex);
      TerminalSession* session = own_session(table, key, generation);
      if (!session) return;
      session->history.append(chunk);
      publish_terminal_event(*manager.events, *session, std::move(output));
    }
    if (shell_pid && watch.due(now)) {
      const bool busy = shell_has_foreground_child(static_cast<int>(*shell_pid), reader->foreground_group());
      if (watch.looked(now, busy)) {
        std::lock_guard lock(table.mutex);
        TerminalSession* session = own_session(table, key, generation);
        if (!session) return;
        session->has_running_subprocess = busy;
        publish_terminal_upsert(*manager.metadata, *session);
      }
    }
  }
  reader.reset();

  std::shared_ptr<PtyChild> child;
  {
    std::lock_guard lock(table.mutex);
    TerminalSession* session = own_session(table, key, generation);
    if (!session || session->exited) return;
    child = session->child;
  }
  // Outside the lock: a shell that closed its output may run on for as long as it likes.
  const std::optional<int> exit_code = child ? child->wait() : std::nullopt;

  std::lock_guard lock(table.mutex);
  TerminalSession* session = own_session(table, key, generation);
  if (!session || session->exited) return;
  session->exited = true;
  session->exit_code = exit_code;
  session->has_running_subprocess = false;
  session->input.reset();
  support::Json exited = support::Json::object();
  exited["type"] = "exited";
  exited["exitCode"] = exit_code ? support::Json(*exit_code) : support::Json(nullptr);
  exited["exitSignal"] = nullptr;
  publish_terminal_event(*manager.events, *session, std::move(exited));
  publish_terminal_upsert(*manager.metadata, *session);
}

}  // namespace kavri::server::terminal
