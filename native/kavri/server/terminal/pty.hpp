// Shells on Linux pseudo-terminals (forkpty). The shell leads its own session with the terminal side as its
// controlling terminal; the server keeps the controlling side, which is close-on-exec, and the shell starts
// with every other descriptor closed, so no shell ever holds another terminal open.
//
// - `PtyMaster` is the controlling side, shared by the session (resizing, input) and its output reader. Its
//   descriptor is non-blocking and read and written only after a poll that also watches a stop event:
//   `stop` wakes a blocked reader and writer, which then give up, and the descriptor closes with the last
//   share, which hangs the terminal up.
// - `PtyChild` is the shell process, held through a pidfd: a kill never reaches a recycled process id, and
//   any number of parties may wait for the exit, of which exactly one reaps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavri::server::terminal {

struct PtySize {
  std::uint16_t cols = 120;
  std::uint16_t rows = 30;
  bool operator==(const PtySize&) const = default;
};

class PtyMaster {
 public:
  PtyMaster(int fd, int stop_fd);
  ~PtyMaster();
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  // TIOCSWINSZ with pixel sizes 0; false when the system refused.
  bool resize(PtySize size);
  // Writes every byte, waiting while the terminal's input is full; false when a write failed or the
  // terminal was stopped first. Concurrent writers take turns, each writing its text whole.
  bool write_all(std::string_view bytes);
  // Blocks until output arrives; 0 at the end of the output (the terminal side closed: EIO) or once stopped.
  std::size_t read_some(std::span<char> out);
  // Ends every read and write in progress and every later one; the descriptor stays open until the last
  // share goes.
  void stop();

 private:
  // Waits until `events` are ready on the terminal, or the stop event; false once stopped.
  bool wait_ready(short events) const;

  int fd_;
  int stop_fd_;
  std::mutex write_mutex_;
};

class PtyChild {
 public:
  PtyChild(int pid, int pidfd);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // SIGKILL to the shell; nothing once it has been reaped.
  void kill() const;
  // Blocks until the shell has ended and been reaped, and answers its exit code (128 + the signal for a
  // shell ended by a signal, as shells report it), or none when the status could not be read. Callers take
  // turns: the first reaps, the later ones get the same answer at once.
  std::optional<int> wait();

 private:
  int pid_;
  int pidfd_;
  std::mutex wait_mutex_;
  bool reaped_ = false;
  std::optional<int> exit_code_;
};

struct ShellCommand {
  // Run with no arguments through execvp: a path, or a name looked up on the shell's own PATH.
  std::string program;
  // The shell's working directory; a relative one resolves against the server's.
  std::string cwd;
  // Laid over the server's environment in this order; a later entry of the same name wins.
  std::vector<std::pair<std::string, std::string>> env;
  PtySize size;
};

struct SpawnedShell {
  std::shared_ptr<PtyMaster> master;
  std::shared_ptr<PtyChild> child;
};

// Opens a terminal of `command.size` and starts the shell on it. The error is a sentence of the failing
// step and the system's text ("forkpty: ...", "chdir /x: ...", "exec /bin/zsh: ...").
std::expected<SpawnedShell, std::string> spawn_shell_on_pty(const ShellCommand& command);

// The shell: `shell_variable` (the server's SHELL) when it is set, valid UTF-8 and not blank, used as it
// is; else "/bin/bash" when it exists, else "/bin/sh" when it exists, else "sh".
std::string choose_terminal_shell(std::optional<std::string_view> shell_variable);

}  // namespace kavri::server::terminal
