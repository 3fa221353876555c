// Shells on Linux pseudo-terminals (forkpty). The shell leads its own session with the terminal side as its
// controlling terminal; the server keeps the controlling side, which is close-on-exec, and the shell starts
// with every other descriptor closed, so no shell ever holds another terminal open.
//
// - `PtyMaster` is the controlling side, shared by the session (resizing, input) and its output reader. Its
//   descriptor is non-blocking and read and written only by the terminal's own reader thread, after a poll
//   that also watches a stop event: input is queued (up to a limit per terminal) and the reader writes it
//   as the shell takes it, so a shell that reads no input holds no caller. `stop` wakes the reader, which
//   then gives up, and the descriptor closes with the last share, which hangs the terminal up.
// - `PtyChild` is the shell process, held through a pidfd: a kill never reaches a recycled process id, and
//   any number of parties may wait for the exit, of which exactly one reaps it.
#pragma once

#include <chrono>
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

// Input a terminal holds for its shell at most; a write that would pass it is refused.
inline constexpr std::size_t kTerminalInputLimit = 1 << 20;

// What one wait on the terminal gave.
struct PtyIo {
  std::size_t read = 0;  // output bytes read into the buffer
  bool wrote = false;    // queued input went into the terminal meanwhile
  bool ended = false;    // the output ended (the terminal side closed: EIO) or the terminal was stopped
};

class PtyMaster {
 public:
  PtyMaster(int fd, int stop_fd, int input_fd, std::size_t input_limit = kTerminalInputLimit);
  ~PtyMaster();
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  // TIOCSWINSZ with pixel sizes 0; false when the system refused.
  bool resize(PtySize size);

  enum class Queued { queued, full, stopped };
  // Queues the bytes whole after what is queued already and wakes the reader, which writes them as the
  // shell takes them; `full` (nothing queued) when they would pass the limit, `stopped` once stopped.
  Queued queue_input(std::string_view bytes);
  std::size_t queued_input() const;

  // The reader's one wait: writes queued input while the terminal takes it, and returns once output was
  // read into `out`, input went in, `timeout` passed (nothing read, nothing ended) or the output ended.
  // Only the reader thread calls it.
  PtyIo serve(std::span<char> out, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // The terminal's foreground process group (TIOCGPGRP), none when the system does not say.
  std::optional<int> foreground_group() const;

  // Ends every wait in progress and every later one and refuses more input; the descriptor stays open
  // until the last share goes.
  void stop();

 private:
  // Writes queued input until the terminal takes no more (at most `budget` bytes); true when some went in.
  bool write_queued(std::size_t budget);

  int fd_;
  int stop_fd_;
  int input_fd_;  // raised when input is queued
  std::size_t input_limit_;
  mutable std::mutex input_mutex_;
  std::string input_;           // queued bytes from `input_offset_` on
  std::size_t input_offset_ = 0;
  bool stopped_ = false;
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
  // SIGKILL to every process below the shell (what left its session too: the shell is their subreaper) and
  // to every process of the shell's session (its jobs, background ones included, and what they started),
  // then to the shell. The shell's pid names the session for as long as the shell is not reaped, which only
  // `wait` does. Nothing once it has been reaped: what an exited shell left running was handed to the
  // system when the shell ended.
  void end_session();
  // Blocks until the shell has ended and been reaped, and answers its exit code (128 + the signal for a
  // shell ended by a signal, as shells report it), or none when the status could not be read. Callers take
  // turns: the first reaps, the later ones get the same answer at once.
  std::optional<int> wait();

 private:
  int pid_;
  int pidfd_;
  std::mutex wait_mutex_;   // waiters take turns
  std::mutex reap_mutex_;   // held while the shell is reaped and while its session is ended
  bool reaped_ = false;     // under reap_mutex_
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
