#include "kavri/server/terminal/pump.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "kavri/support/process/pipe.hpp"

namespace kavri::server::terminal {

namespace {

constexpr std::size_t kReadSize = 8192;
// A read at least this large means a program is writing in bulk (a build log, a `cat`): what follows within a
// few milliseconds joins it in one event. Every event costs each attached client a message, a decode and an
// update of its view, so a 10 MB `cat` sent as thousands of 3 KB events kept the page busy with the events
// themselves. Smaller reads (echo of typed keys, a prompt) go out at once.
constexpr std::size_t kBurstStart = 512;
// A burst ends this long after its first read, or once it holds this much.
constexpr std::chrono::microseconds kBurstSpan{4000};
constexpr std::size_t kBurstMax = 65536;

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
  std::array<char, kReadSize> buffer;
  std::string burst;
  for (bool ended = false; !ended;) {
    const std::size_t got = reader->read_some(buffer);
    if (got == 0) break;
    burst.assign(buffer.data(), got);
    if (got >= kBurstStart) {
      const auto until = std::chrono::steady_clock::now() + kBurstSpan;
      while (burst.size() < kBurstMax) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const std::optional<std::size_t> more =
            reader->read_some_within(std::span(buffer.data(), std::min(kReadSize, kBurstMax - burst.size())), left);
        if (!more) break;
        if (*more == 0) {
          ended = true;  // what came before the end still goes out below
          break;
        }
        burst.append(buffer.data(), *more);
      }
    }
    support::Json output = support::Json::object();
    output["type"] = "output";
    output["data"] = support::process::to_valid_utf8(burst);
    std::lock_guard lock(table.mutex);
    TerminalSession* session = own_session(table, key, generation);
    if (!session) return;
    session->history.append(burst);
    publish_terminal_event(*manager.events, *session, std::move(output));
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
  session->input.reset();
  support::Json exited = support::Json::object();
  exited["type"] = "exited";
  exited["exitCode"] = exit_code ? support::Json(*exit_code) : support::Json(nullptr);
  exited["exitSignal"] = nullptr;
  publish_terminal_event(*manager.events, *session, std::move(exited));
  publish_terminal_upsert(*manager.metadata, *session);
}

}  // namespace kavri::server::terminal
