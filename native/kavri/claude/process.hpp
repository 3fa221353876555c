// One running Claude Code CLI child: its launch (argument list, environment, folder, pipes), its two reader
// tasks, the event channel they feed, and the writers of every line sent to it (user messages, control
// requests awaiting their answers, permission answers).
//
// The launch itself (`spawn_claude_process`, which takes an executor) is in process_async.hpp.
//
// `ClaudeProcess` is a handle whose parts are shared: copies reach the same child. The child is ended
// (its whole process group) when the last reference to it goes while it still runs; the stdout reader keeps
// one until the output has ended and it has waited up to 3 s for the exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/claude/message.hpp"
#include "kavri/support/async/queue.hpp"
#include "kavri/support/process/async_mutex.hpp"
#include "kavri/support/process/child.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::claude {

enum class ClaudePermissionMode : std::uint8_t { Default, AcceptEdits, BypassPermissions, Plan, DontAsk, Auto };
// "default", "acceptEdits", "bypassPermissions", "plan", "dontAsk", "auto".
std::string_view permission_mode_text(ClaudePermissionMode mode);

struct ClaudeLaunchConfig {
  std::filesystem::path program;
  std::filesystem::path cwd;
  std::vector<std::string> args;  // appended last
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> session_id;  // only without `resume`
  std::optional<std::string> resume;
  std::optional<std::string> resume_session_at;  // only with `resume`
  std::map<std::string, std::string> env;        // over the inherited environment, after CLAUDE_CODE_ENTRYPOINT
  bool prompt_suggestions = false;
  bool allow_dangerously_skip_permissions = false;
  std::optional<ClaudePermissionMode> permission_mode;
};

// ---- errors

struct SpawnFailed {
  std::string program;
  std::error_code error;
};
struct StdinClosed {};
struct IoError {
  std::error_code error;
};
struct RequestFailed {
  std::string subtype;
  std::string error;
};
struct RequestTimedOut {
  std::string subtype;
  std::uint64_t seconds = 0;
};
struct ExitedBeforeAnswer {
  std::string subtype;
};
using ClaudeDriverError =
    std::variant<SpawnFailed, StdinClosed, IoError, RequestFailed, RequestTimedOut, ExitedBeforeAnswer>;

// "spawn {program}: {error}", "stdin closed", "io: {error}", "control request {subtype} failed: {error}",
// "control request {subtype} timed out after {seconds}s", "process exited before answering {subtype}".
std::string claude_error_display(const ClaudeDriverError& error);

template <class T>
using ClaudeResult = std::expected<T, ClaudeDriverError>;

// ---- what the readers deliver

struct MessageEvent {
  ClaudeMessage message;
};
struct PermissionRequested {
  std::string request_id;
  PermissionRequest request;
};
struct CancelRequested {
  std::string request_id;
};
struct StderrLine {
  std::string line;
};
struct Exited {
  std::optional<int> code;
};
using ClaudeProcessEvent = std::variant<MessageEvent, PermissionRequested, CancelRequested, StderrLine, Exited>;

using ClaudeEventQueue = support::async::AsyncQueue<ClaudeProcessEvent>;
using ClaudeEventReceiver = ClaudeEventQueue::Receiver;
inline constexpr std::size_t kClaudeEventCapacity = 1024;

// ---- the handle

// A control request's answer: the `response` value of a success, or the error text of a failure.
using ControlReply = std::variant<Json, std::string>;

// The running child behind its lock: the stdout reader holds it while it waits for the exit, and the session
// shut-down while it ends the child.
struct ClaudeChild {
  support::process::AsyncMutex mutex;
  support::process::Child child;
};

struct ClaudeProcessParts;  // the shared parts, defined in process.cpp

class ClaudeProcess {
 public:
  ClaudeProcess() = default;
  explicit operator bool() const { return parts_ != nullptr; }
  std::shared_ptr<ClaudeProcessParts> parts() const { return parts_; }
  explicit ClaudeProcess(std::shared_ptr<ClaudeProcessParts> parts) : parts_(std::move(parts)) {}

 private:
  std::shared_ptr<ClaudeProcessParts> parts_;
};

std::vector<std::string> claude_cli_args(const ClaudeLaunchConfig& config);

// Moves the event receiver out; a second call stops the program with "events taken once".
ClaudeEventReceiver take_claude_events(const ClaudeProcess& process);
// The CLI session id last reported, if any.
std::optional<std::string> current_session_id(const ClaudeProcess& process);
// 60 s at launch.
std::chrono::milliseconds control_timeout(const ClaudeProcess& process);
// The child's process id (for diagnostics and tests).
int claude_pid(const ClaudeProcess& process);
// The shared child (a second reference to it keeps the child from being ended on discard).
std::shared_ptr<ClaudeChild> claude_child(const ClaudeProcess& process);
// The number of control requests waiting for an answer.
std::size_t pending_control_requests(const ClaudeProcess& process);
// The last lines the CLI wrote to its standard error (at most 20, each cut to 400 characters), oldest first.
// Once a request fails with ExitedBeforeAnswer they are whole: the output's end waits (up to a second) for the
// error output's end before it fails the waiting requests.
std::vector<std::string> recent_stderr(const ClaudeProcess& process);
inline constexpr std::size_t kStderrTailLines = 20;
inline constexpr std::size_t kStderrLineChars = 400;

// ---- writing to the CLI

// One value as one compact line, written whole under the input lock.
support::async::Awaitable<ClaudeResult<void>> write_claude_line(ClaudeProcess process, Json value);

// Sends {"type":"control_request","request_id":…,"request":request} and waits for its answer; the time limit
// starts once the line is written.
support::async::Awaitable<ClaudeResult<Json>> send_claude_control_request(ClaudeProcess process, Json request,
                                                                       std::chrono::milliseconds limit);

support::async::Awaitable<ClaudeResult<void>> set_claude_permission_mode(ClaudeProcess process, ClaudePermissionMode mode);

struct PermissionAllow {
  std::optional<Json> updated_input;
  std::optional<std::vector<Json>> updated_permissions;
  std::optional<std::string> tool_use_id;
};
struct PermissionDeny {
  std::string message;
  std::optional<bool> interrupt;
};
using PermissionDecision = std::variant<PermissionAllow, PermissionDeny>;

// The answer object of a decision: {"behavior":"allow",…} or {"behavior":"deny",…}.
Json permission_answer_json(const PermissionDecision& decision);
support::async::Awaitable<ClaudeResult<void>> send_permission_answer(ClaudeProcess process, std::string request_id,
                                                                  PermissionDecision decision);

// Takes the input out of its slot and closes it: the CLI reads the end of its input and finishes. Later
// writes fail with "stdin closed".
support::async::Awaitable<void> close_claude_stdin(ClaudeProcess process);

// The 32 lower-case hex digits of a fresh random version-4 UUID.
std::string new_control_request_id();

}  // namespace kavri::claude
