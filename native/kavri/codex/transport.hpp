// What the Codex client needs of the child it talks to, as small interfaces: the process itself, a writer of
// its standard input and line readers of its standard output and error. The app-server launch fills them
// from the child-process layer; tests fill them with scripted stand-ins.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::codex {

// One line at a time, without its "\n" (nor a "\r" before it), invalid UTF-8 replaced by U+FFFD; nothing at
// the end of the output or after a read failure.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual support::async::Awaitable<std::optional<std::string>> next_line() = 0;
};

// The child's standard input. Destroying it closes the pipe.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte and flushes; the system's error text on failure.
  virtual support::async::Awaitable<std::optional<std::string>> write_all(std::string bytes) = 0;
};

// The running child.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // ends a child that still runs, unless `terminate` already did
  virtual bool exited() const = 0;
  // Asks the system to end the child; false when that failed (for example because it has already exited).
  virtual bool terminate() = 0;
  // Waits for the exit: the exit code, or nothing when the child ended without one (a signal) or the wait
  // failed.
  virtual support::async::Awaitable<std::optional<std::int32_t>> wait() = 0;
};

struct ChildStreams {
  std::unique_ptr<ChildProcess> child;
  std::unique_ptr<ByteSink> stdin_pipe;
  std::unique_ptr<LineSource> stdout_lines;
  std::unique_ptr<LineSource> stderr_lines;
};

}  // namespace kavri::codex
