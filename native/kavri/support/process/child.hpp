// Child processes driven from the Asio runtime: an argument vector (never a shell string), the inherited
// environment with overrides, a working directory and piped standard streams.
//
// - Every child leads its own process group and gets PR_SET_PDEATHSIG(SIGKILL), so it dies with the server
//   (strictly: with the runtime thread that started it; runtime threads live as long as the server).
// - A `Child` is a shared handle. When the last copy is discarded while the child has not exited, the whole
//   group gets SIGTERM and, if the leader is still alive after the grace period, SIGKILL.
// - Exits are collected through a pidfd watched by the runtime; no runtime thread ever blocks in waitpid.
//   The child is reaped as soon as it exits, whether or not anybody waits for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::support::process {

enum class Stdio : std::uint8_t { piped, null, inherit };

struct Command {
  // A path, or a bare name looked up on the search path (the child's PATH when `env` sets one).
  std::filesystem::path program;
  // argv[1..]; argv[0] is the program as given.
  std::vector<std::string> args;
  // Applied before the program starts; a missing folder fails the spawn.
  std::optional<std::filesystem::path> cwd;
  // Set on top of the inherited environment in this order; a later entry with the same name wins.
  std::vector<std::pair<std::string, std::string>> env;
  // Removed from the inherited environment before `env` is applied.
  std::vector<std::string> env_remove;
  Stdio stdin_mode = Stdio::piped;
  Stdio stdout_mode = Stdio::piped;
  Stdio stderr_mode = Stdio::piped;
  // Between SIGTERM and SIGKILL when the last handle is discarded.
  std::chrono::milliseconds kill_grace{2000};
  // Set in the child before the program starts (soft and hard limit alike, never above the inherited hard
  // limit): its address space in bytes (RLIMIT_AS) and its processor time in seconds (RLIMIT_CPU).
  std::optional<std::uint64_t> address_space_limit;
  std::optional<std::uint64_t> cpu_seconds_limit;
  // The child's file mode creation mask (umask), for a child that writes secrets; none: inherited.
  std::optional<unsigned> file_mode_mask;
};

// A failed spawn: the program as given and the system's error.
struct SpawnError {
  std::string program;
  std::error_code error;
  // "spawn {program}: {system text}".
  std::string message() const;
  Error to_error() const { return Error(message()); }
};

struct ExitStatus {
  std::optional<int> code;    // exited normally
  std::optional<int> signal;  // ended by a signal
  bool success() const { return code == 0; }
  // "exit code 3", "signal 9".
  std::string to_string() const;
  bool operator==(const ExitStatus&) const = default;
};

class Child {
 public:
  Child() = default;

  explicit operator bool() const { return impl_ != nullptr; }
  int pid() const;

  // The piped streams; each can be taken once (later calls and non-piped streams give nothing).
  std::optional<PipeWriter> take_stdin();
  std::optional<PipeReader> take_stdout();
  std::optional<PipeReader> take_stderr();

  // The exit status once the child has ended; waits without blocking a thread. Any number of coroutines may
  // wait at once. A stopped task leaves the wait with operation_aborted.
  support::async::Awaitable<ExitStatus> wait() const;
  // The status if the child has already been collected.
  std::optional<ExitStatus> try_wait() const;
  // The most memory the child itself held resident, once it has been collected (0 before).
  std::uint64_t peak_resident_bytes() const;

  // Signals the whole process group while the leader has not been collected; false when it already has
  // (nothing is sent then, so a recycled process id is never hit).
  bool signal_group(int sig) const;
  bool terminate() const;  // SIGTERM
  bool kill() const;       // SIGKILL

  struct Impl;

 private:
  friend std::expected<Child, SpawnError> spawn(boost::asio::any_io_executor executor, const Command& command);
  std::shared_ptr<Impl> impl_;
};

// The environment a child of `command` gets, as "NAME=value" entries: this process's, without `env_remove`,
// with `env` laid over it (a replaced entry keeps its place).
std::vector<std::string> child_environment(const Command& command);

// For a forked child before exec (async-signal-safe): every signal back to its default handling and none
// blocked, since ignored signals (the server ignores SIGPIPE) and the mask would pass on through exec.
void reset_signals_for_exec();

// Starts the child; its exit is watched on `executor`. Blocks only until the program is exec'd (so that a
// missing program or folder is reported here).
std::expected<Child, SpawnError> spawn(boost::asio::any_io_executor executor, const Command& command);

}  // namespace kavri::support::process
