/*
 * Runs the CLI as a child process and exchanges JSON with it, one document per line. Spawning
 * starts two detached loops: one parses standard output, hands control answers to the requests
 * waiting for them and queues the other messages as events; the other keeps the last lines of
 * standard error and queues them too. The loops and the process handle share their state through
 * shared pointers. A control request registers a reply slot, writes its line, then waits for the
 * answer or its time limit. When the output ends, the stdout loop waits briefly for the error
 * reader, fails the open requests and queues the exit last.
 */
#include "kavri/claude/process_async.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/async_mutex.hpp"
#include "kavri/support/process/child.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::claude {

namespace asio = boost::asio;
namespace proc = support::process;
namespace log = support::log;

namespace {

constexpr std::string_view kTarget = "kavri_claude::process";

using ReplyChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, ControlReply)>;

using SharedChild = ClaudeChild;

// The awaitable mutex is held across a whole write, so lines from concurrent callers cannot mix.
// `writer` is empty once the input has been closed.
struct StdinSlot {
  proc::AsyncMutex mutex;
  std::optional<proc::PipeWriter> writer;
};

// A plain mutex is enough here, because it is held only to copy or assign the id and never across
// a suspension.
struct SessionIdSlot {
  std::mutex mutex;
  std::optional<std::string> id;
};

// The standard error's last lines, and its end: closed by the error reader when it stops reading.
struct StderrTail {
  // Nothing is ever sent on `ended`; its closing is the signal. A receive that starts after the
  // close therefore also completes at once.
  explicit StderrTail(asio::any_io_executor executor) : ended(std::move(executor), 1) {}
  std::mutex mutex;
  std::deque<std::string> lines;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> ended;

  // Stores at most kStderrLineChars characters of the line, counted as UTF-8 characters and not as
  // bytes, so the cut never splits one. The oldest lines go when there are more than
  // kStderrTailLines.
  void keep(std::string_view line) {
    std::string cut;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size() && chars < kStderrLineChars; ++chars) {
      // Bytes of the form 10xxxxxx continue the character before them: for "é" (C3 A9) `next`
      // moves on by two bytes while `chars` grows by one.
      std::size_t next = i + 1;
      while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
      cut.append(line.substr(i, next - i));
      i = next;
    }
    // Taken only after the cut text is built, so readers of the tail wait just for the push and
    // the trimming.
    std::lock_guard lock(mutex);
    lines.push_back(std::move(cut));
    while (lines.size() > kStderrTailLines) lines.pop_front();
  }
};

}  // namespace

// Control requests waiting for their answers, by request id.
struct PendingReplies {
  std::mutex mutex;
  bool closed = false;  // the CLI's output has ended: no answer can come any more
  // The map and the waiting request each hold the slot, so it stays valid for the waiter after its
  // entry is erased.
  std::unordered_map<std::string, std::shared_ptr<ReplyChannel>> entries;

  // A slot registered after the output ended is closed at once.
  void insert(const std::string& id, std::shared_ptr<ReplyChannel> slot) {
    std::shared_ptr<ReplyChannel> replaced;
    {
      std::lock_guard lock(mutex);
      // `closed` is read under the same lock that close_all() sets it under. Without this check, a
      // slot added after that call would wait out its whole time limit, as no reader is left to
      // answer it.
      if (closed) {
        slot->close();
        return;
      }
      auto& entry = entries[id];
      replaced = std::exchange(entry, std::move(slot));
    }
    // A slot pushed out by a second one with the same id is closed, so its waiter ends with an
    // error instead of waiting for an answer that now goes elsewhere.
    if (replaced) replaced->close();
  }
  void remove(const std::string& id) {
    std::lock_guard lock(mutex);
    entries.erase(id);
  }
  // Hands the answer to its waiter; false when nobody waits for that id.
  bool answer(const std::string& id, ControlReply reply) {
    std::lock_guard lock(mutex);
    auto it = entries.find(id);
    if (it == entries.end()) return false;
    // The slot has room for one reply, so the answer is kept even when the requester is still
    // finishing its write and has not begun to receive. Erasing the entry right after means a slot
    // gets at most one answer.
    it->second->try_send(boost::system::error_code(), std::move(reply));
    entries.erase(it);
    return true;
  }
  // Every waiter fails at once with "process exited before answering".
  void close_all() {
    std::unordered_map<std::string, std::shared_ptr<ReplyChannel>> left;
    {
      std::lock_guard lock(mutex);
      closed = true;
      // Marking and emptying happen under one lock: a concurrent insert() either lands in `left`
      // and is closed below, or sees `closed`. The slots are closed after the lock is released.
      left.swap(entries);
    }
    for (auto& [id, slot] : left) slot->close();
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return entries.size();
  }
  // Needs no lock, since no other owner is left by now.
  ~PendingReplies() {
    for (auto& [id, slot] : entries) slot->close();
  }
};

// The state behind a ClaudeProcess. The loops are given single members, not this struct, and never
// `stdin_writer`; running loops alone therefore do not keep the writer alive.
struct ClaudeProcessParts {
  std::mutex receiver_mutex;
  // Filled at spawn and emptied by the one permitted take_claude_events().
  std::optional<ClaudeEventReceiver> event_receiver;
  std::shared_ptr<SharedChild> child;
  std::shared_ptr<StdinSlot> stdin_writer;
  std::shared_ptr<PendingReplies> pending_replies;
  std::shared_ptr<SessionIdSlot> session_id_slot;
  std::shared_ptr<StderrTail> stderr_tail;
  std::chrono::milliseconds control_timeout{60000};
  const proc::TimerSource* timers = nullptr;
  // Copied at spawn, so it can be read without the child's lock, which may be held for as long as
  // the exit is awaited.
  int pid = -1;
};

std::string_view permission_mode_text(ClaudePermissionMode mode) {
  switch (mode) {
    case ClaudePermissionMode::Default: return "default";
    case ClaudePermissionMode::AcceptEdits: return "acceptEdits";
    case ClaudePermissionMode::BypassPermissions: return "bypassPermissions";
    case ClaudePermissionMode::Plan: return "plan";
    case ClaudePermissionMode::DontAsk: return "dontAsk";
    case ClaudePermissionMode::Auto: return "auto";
  }
  // Reached only by a value outside the enumeration. The switch has no default label, so compilers
  // can warn when a new mode is not handled.
  return "default";
}

// The visitor has one overload for each kind of error and no catch-all, so a new kind without a
// text does not compile.
std::string claude_error_display(const ClaudeDriverError& error) {
  struct Show {
    std::string operator()(const SpawnFailed& e) const { return "spawn " + e.program + ": " + e.error.message(); }
    std::string operator()(const StdinClosed&) const { return "stdin closed"; }
    std::string operator()(const IoError& e) const { return "io: " + e.error.message(); }
    std::string operator()(const RequestFailed& e) const {
      return "control request " + e.subtype + " failed: " + e.error;
    }
    std::string operator()(const RequestTimedOut& e) const {
      return "control request " + e.subtype + " timed out after " + std::to_string(e.seconds) + "s";
    }
    std::string operator()(const ExitedBeforeAnswer& e) const {
      return "process exited before answering " + e.subtype;
    }
  };
  return std::visit(Show{}, error);
}

std::vector<std::string> claude_cli_args(const ClaudeLaunchConfig& config) {
  // The stream-json format in both directions is what the stdout loop and write_claude_line()
  // depend on: one JSON document per line.
  std::vector<std::string> args = {"-p",           "--output-format", "stream-json",
                                   "--verbose",    "--input-format",  "stream-json",
                                   "--include-partial-messages", "--permission-prompt-tool", "stdio"};
  auto add = [&](std::string_view flag, const std::string& value) {
    args.emplace_back(flag);
    args.push_back(value);
  };
  if (config.model) add("--model", *config.model);
  if (config.effort) add("--effort", *config.effort);
  if (config.prompt_suggestions) args.emplace_back("--prompt-suggestions");
  // Resuming wins over a chosen session id: with `resume` "a" and `session_id` "b" only "--resume
  // a" is passed. `resume_session_at` has no effect unless `resume` is set.
  if (config.resume) {
    add("--resume", *config.resume);
    if (config.resume_session_at) add("--resume-session-at", *config.resume_session_at);
  } else if (config.session_id) {
    add("--session-id", *config.session_id);
  }
  if (config.permission_mode) add("--permission-mode", std::string(permission_mode_text(*config.permission_mode)));
  if (config.allow_dangerously_skip_permissions) args.emplace_back("--allow-dangerously-skip-permissions");
  // The caller's own arguments come last, after everything derived from the other settings.
  for (const auto& a : config.args) args.push_back(a);
  return args;
}

std::string new_control_request_id() { return support::new_uuid_v4(support::UuidForm::simple); }

namespace {

using Sender = ClaudeEventQueue::Sender;

void log_oversized(const proc::LineReader::Read& read, std::string_view stream) {
  log::warn(kTarget, "claude: line over 64 MiB dropped", {{"stream", stream}, {"bytes", read.length}});
}

void log_read_failure(const proc::LineReader::Read& read) {
  log::warn(kTarget, "claude: pipe read failed; treating as closed", {{"error", read.error.message()}});
}

// The child's exit within `limit`, counting the wait for its lock; none when the time runs out.
asio::awaitable<std::optional<proc::ExitStatus>> wait_exit_within(std::shared_ptr<SharedChild> child,
                                                                  const proc::TimerSource* timers,
                                                                  std::chrono::milliseconds limit) {
  auto executor = co_await asio::this_coro::executor;
  const auto deadline = timers->now() + limit;
  // A coroutine lambda reads its captures from the closure object, so the closure is a named local
  // that lives in this frame until the wait is over.
  auto wait = [child]() -> asio::awaitable<proc::ExitStatus> {
    // Held until the child exits or the timer cancels the wait; during that time other users of
    // this mutex have to wait.
    auto guard = co_await child->mutex.lock();
    proc::ExitStatus status = co_await child->child.wait();
    co_return status;
  };
  auto sleep = timers->sleep_until(deadline);
  auto waiting = asio::co_spawn(executor, wait(), asio::deferred);
  auto sleeping = asio::co_spawn(executor, std::move(sleep), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(waiting), std::move(sleeping));
  // The first operation to finish cancels the other, and the group completes only when both have
  // ended, so neither outlives this frame.
  auto first = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, wait_error, status, sleep_error] = co_await std::move(first);
  (void)sleep_error;
  if (!wait_error) co_return status;  // collected, even if the timer ended first
  // Also reached when the wait ended with an exception, as cancellation by the timer does.
  co_return std::nullopt;
}

// Waits until the error reader has stopped, or `limit` has passed.
asio::awaitable<void> wait_stderr_end_within(std::shared_ptr<StderrTail> tail, const proc::TimerSource* timers,
                                             std::chrono::milliseconds limit) {
  auto executor = co_await asio::this_coro::executor;
  auto sleep = timers->sleep_until(timers->now() + limit);
  // Completes with an error once the channel is closed, which is the expected outcome here; that
  // is why every result below is ignored.
  auto receiving = tail->ended.async_receive(asio::deferred);
  auto sleeping = asio::co_spawn(executor, std::move(sleep), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(receiving), std::move(sleeping));
  auto first = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, ended_error, sleep_error] = co_await std::move(first);
  (void)order;
  (void)ended_error;
  (void)sleep_error;
}

// The bound is needed because a process started by the CLI can inherit its standard error and hold
// the pipe open after the CLI has gone, so its end may be long in coming.
constexpr std::chrono::milliseconds kStderrEndWait{1000};

// Reads until the output ends, a read fails or an event can no longer be sent. The closing steps
// then run in a fixed order: error output, open requests, exit status, exit event.
asio::awaitable<void> claude_stdout_loop(proc::LineReader reader, std::shared_ptr<SessionIdSlot> session,
                                         std::shared_ptr<PendingReplies> pending, Sender sender,
                                         std::shared_ptr<SharedChild> child, std::shared_ptr<StderrTail> tail,
                                         const proc::TimerSource* timers, std::chrono::milliseconds exit_wait) {
  for (;;) {
    auto read = co_await reader.next();
    if (read.kind == proc::LineReader::Kind::end) break;
    if (read.kind == proc::LineReader::Kind::failed) {
      log_read_failure(read);
      break;
    }
    // Only the line that is too long is lost; the reader goes on with the next one. The same holds
    // for a line that does not parse.
    if (read.kind == proc::LineReader::Kind::oversized) {
      log_oversized(read, "stdout");
      continue;
    }
    if (support::is_blank(read.text)) continue;
    auto parsed = parse_claude_line(read.text);
    if (!parsed) {
      log::debug(kTarget, "claude: unparseable stdout line", {{"error", parsed.error()}});
      continue;
    }
    ClaudeMessage message = std::move(*parsed);
    // Must come before the branches below, which move the message into an event. The latest id
    // seen replaces an earlier one.
    if (const auto* id = message_session_id(message); id && *id) {
      std::lock_guard lock(session->mutex);
      if (session->id != **id) session->id = **id;
    }
    // Stays true for control answers, which go to their waiter and not through the queue.
    bool sent = true;
    if (auto* response = std::get_if<ControlResponseMessage>(&message)) {
      ControlReply reply = response->success ? ControlReply(std::move(response->response))
                                             : ControlReply(response->error.value_or("control error"));
      // The result is ignored on purpose of the protocol here: an answer to a request that has
      // already timed out finds no entry and is dropped.
      pending->answer(response->request_id, std::move(reply));
    } else if (auto* request = std::get_if<ControlRequestMessage>(&message);
               request && std::holds_alternative<PermissionRequest>(request->body)) {
      ClaudeProcessEvent event(
          PermissionRequested{std::move(request->request_id), std::get<PermissionRequest>(std::move(request->body))});
      auto sending = sender.send(std::move(event));
      // Each send is awaited before the next line is read, which keeps events in the order of the
      // output. It also means that a send which has to wait holds up control answers in later
      // lines.
      sent = co_await std::move(sending);
    } else if (auto* cancel = std::get_if<ControlCancelRequestMessage>(&message)) {
      ClaudeProcessEvent event(CancelRequested{std::move(cancel->request_id)});
      auto sending = sender.send(std::move(event));
      sent = co_await std::move(sending);
    } else {
      ClaudeProcessEvent event(MessageEvent{std::move(message)});
      auto sending = sender.send(std::move(event));
      sent = co_await std::move(sending);
    }
    if (!sent) break;
  }
  // No answer can come any more: waiting requests fail now rather than at their time limit, once the error
  // output has been read to its end (it tells why, and the failure carries it).
  {
    auto waiting_stderr = wait_stderr_end_within(tail, timers, kStderrEndWait);
    co_await std::move(waiting_stderr);
  }
  // The loop gives up its shares as soon as it is done with them, because the wait for the exit
  // below can last up to `exit_wait`.
  tail.reset();
  // Done before the exit is awaited, so requesters do not also sit through that wait.
  pending->close_all();
  pending.reset();
  session.reset();
  auto waiting = wait_exit_within(child, timers, exit_wait);
  auto status = co_await std::move(waiting);
  child.reset();
  // Empty both when `exit_wait` ran out and when the status carries no code; the event does not
  // tell the two apart.
  std::optional<int> code = status ? status->code : std::nullopt;
  ClaudeProcessEvent exited(Exited{code});
  auto sending = sender.send(std::move(exited));
  // The last event of this loop. Lines of standard error can still follow it if the error reader
  // outlasted its one second.
  co_await std::move(sending);
}

asio::awaitable<void> claude_stderr_loop(proc::LineReader reader, Sender sender, std::shared_ptr<StderrTail> tail) {
  // A destructor closes the channel on every way out, exceptions included; otherwise the stdout
  // loop would wait its full second for an end that was never signalled.
  struct EndGuard {
    std::shared_ptr<StderrTail> tail;
    ~EndGuard() { tail->ended.close(); }
  } end{tail};
  for (;;) {
    auto read = co_await reader.next();
    if (read.kind == proc::LineReader::Kind::end) break;
    if (read.kind == proc::LineReader::Kind::failed) {
      log_read_failure(read);
      break;
    }
    if (read.kind == proc::LineReader::Kind::oversized) {
      log_oversized(read, "stderr");
      continue;
    }
    // Kept before the event is sent, so the line is in the tail even when the send fails. The tail
    // holds the shortened text, the event the full line.
    tail->keep(read.text);
    ClaudeProcessEvent event(StderrLine{std::string(read.text)});
    auto sending = sender.send(std::move(event));
    bool sent = co_await std::move(sending);
    if (!sent) break;
  }
}

// The name is used only in error texts, so a request without a usable `subtype` gets "unknown" and
// is still sent.
std::string subtype_label(const Json& request) {
  if (!request.is_object()) return "unknown";
  auto it = request.find("subtype");
  if (it == request.end() || !it->is_string()) return "unknown";
  return it->get<std::string>();
}

}  // namespace

ClaudeResult<ClaudeProcess> spawn_claude_process(const ClaudeLaunchConfig& config, ClaudeRuntime runtime) {
  proc::Command command;
  command.program = config.program;
  command.args = claude_cli_args(config);
  command.cwd = config.cwd;
  command.env.emplace_back("CLAUDE_CODE_ENTRYPOINT", "sdk-ts");
  for (const auto& [name, value] : config.env) command.env.emplace_back(name, value);
  auto child = proc::spawn(runtime.executor, command);
  if (!child) return std::unexpected(SpawnFailed{config.program.string(), child.error().error});

  auto parts = std::make_shared<ClaudeProcessParts>();
  parts->timers = runtime.timers;
  // The pid and the three pipes are taken while `child` still holds them; further down it is moved
  // into the shared parts and must not be used after that.
  parts->pid = child->pid();
  auto in = child->take_stdin();
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  parts->stdin_writer = std::make_shared<StdinSlot>();
  parts->stdin_writer->writer = std::move(in);
  parts->child = std::make_shared<SharedChild>();
  parts->child->child = std::move(*child);
  parts->pending_replies = std::make_shared<PendingReplies>();
  parts->session_id_slot = std::make_shared<SessionIdSlot>();
  parts->stderr_tail = std::make_shared<StderrTail>(runtime.executor);
  auto [sender, receiver] = ClaudeEventQueue::create(kClaudeEventCapacity);
  parts->event_receiver.emplace(std::move(receiver));

  auto stderr_task = claude_stderr_loop(proc::LineReader(std::move(*err)), sender, parts->stderr_tail);
  asio::co_spawn(runtime.executor, std::move(stderr_task), asio::detached);
  // The other loop got a copy of the sender and this one takes the original, so the two loops hold
  // the only senders and the queue has no further source of events.
  auto stdout_task = claude_stdout_loop(proc::LineReader(std::move(*out)), parts->session_id_slot,
                                        parts->pending_replies, std::move(sender), parts->child, parts->stderr_tail,
                                        runtime.timers, runtime.exit_wait);
  asio::co_spawn(runtime.executor, std::move(stdout_task), asio::detached);
  return ClaudeProcess(std::move(parts));
}

// Hands out the receiver once; a second call is fatal. Moving and emptying under one lock means
// that two threads cannot both get it.
ClaudeEventReceiver take_claude_events(const ClaudeProcess& process) {
  auto parts = process.parts();
  std::lock_guard lock(parts->receiver_mutex);
  if (!parts->event_receiver) support::fatal("events taken once");
  ClaudeEventReceiver receiver = std::move(*parts->event_receiver);
  parts->event_receiver.reset();
  return receiver;
}

// None until a message carrying an id has been read, even when the launch settings named a
// session.
std::optional<std::string> current_session_id(const ClaudeProcess& process) {
  auto& slot = *process.parts()->session_id_slot;
  std::lock_guard lock(slot.mutex);
  return slot.id;
}

std::chrono::milliseconds control_timeout(const ClaudeProcess& process) { return process.parts()->control_timeout; }
int claude_pid(const ClaudeProcess& process) { return process.parts()->pid; }
// Callers share the child with the stdout loop and must lock its mutex before using it; once the
// output has ended, that loop holds the lock while it awaits the exit.
std::shared_ptr<ClaudeChild> claude_child(const ClaudeProcess& process) { return process.parts()->child; }
std::size_t pending_control_requests(const ClaudeProcess& process) { return process.parts()->pending_replies->size(); }

// A copy taken under the lock, oldest line first, with each line already cut to its limit.
std::vector<std::string> recent_stderr(const ClaudeProcess& process) {
  auto& tail = *process.parts()->stderr_tail;
  std::lock_guard lock(tail.mutex);
  return std::vector<std::string>(tail.lines.begin(), tail.lines.end());
}

// Takes the handle by value, so the parts stay alive while the coroutine is suspended. The lock
// spans the check and the write, which keeps each line whole and stops a close from slipping in
// between.
asio::awaitable<ClaudeResult<void>> write_claude_line(ClaudeProcess process, Json value) {
  auto slot = process.parts()->stdin_writer;
  auto guard = co_await slot->mutex.lock();
  if (!slot->writer || !slot->writer->is_open()) co_return std::unexpected(StdinClosed{});
  std::string line;
  line.reserve(128);
  line = support::to_json_text(value);
  line.push_back('\n');
  auto writing = slot->writer->write_all(std::move(line));
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(IoError{written.error()});
  co_return ClaudeResult<void>();
}

asio::awaitable<ClaudeResult<Json>> send_claude_control_request(ClaudeProcess process, Json request,
                                                                std::chrono::milliseconds limit) {
  auto parts = process.parts();
  const std::string label = subtype_label(request);
  const std::string id = new_control_request_id();
  auto executor = co_await asio::this_coro::executor;
  auto slot = std::make_shared<ReplyChannel>(executor, 1);
  // Registered before the line is written, because the answer can be read by the stdout loop
  // before the write has returned here.
  parts->pending_replies->insert(id, slot);
  Json line = control_request_json(id, std::move(request));
  auto writing = write_claude_line(process, std::move(line));
  auto written = co_await std::move(writing);
  if (!written) {
    // A request that was not written gets no answer, so its entry would otherwise stay in the map
    // until the output ends.
    parts->pending_replies->remove(id);
    // A CLI that has already exited leaves its input closed: the request meets a broken pipe before the end of its
    // output is read, and that is the same failure as an exit the request was waiting on.
    if (const auto* io = std::get_if<IoError>(&written.error()); io && io->error == std::errc::broken_pipe)
      co_return std::unexpected(ExitedBeforeAnswer{label});
    co_return std::unexpected(written.error());
  }
  // The limit starts when the write has finished, so time spent waiting for the input lock or a
  // full pipe is not counted.
  const auto deadline = parts->timers->now() + limit;
  auto sleep = parts->timers->sleep_until(deadline);
  auto receiving = slot->async_receive(asio::deferred);
  auto sleeping = asio::co_spawn(executor, std::move(sleep), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(receiving), std::move(sleeping));
  auto first = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, reply_error, reply, sleep_error] = co_await std::move(first);
  (void)sleep_error;
  // Index 0 is the reply slot. The second condition accepts an answer that arrived although the
  // timer finished first; if the slot finished first with an error, it was closed because the
  // output ended.
  if (order[0] == 0 || !reply_error) {
    if (reply_error) co_return std::unexpected(ExitedBeforeAnswer{label});
    if (auto* value = std::get_if<Json>(&reply)) co_return std::move(*value);
    co_return std::unexpected(RequestFailed{label, std::get<std::string>(std::move(reply))});
  }
  // From here on a late answer finds no waiter and is dropped.
  parts->pending_replies->remove(id);
  // Whole seconds, rounded down: a limit of 1500 ms is reported as "1s".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  co_return std::unexpected(RequestTimedOut{label, static_cast<std::uint64_t>(seconds)});
}

asio::awaitable<ClaudeResult<void>> set_claude_permission_mode(ClaudeProcess process, ClaudePermissionMode mode) {
  Json request = Json::object();
  request["subtype"] = "set_permission_mode";
  request["mode"] = std::string(permission_mode_text(mode));
  // Read before the call below, since `process` is moved there and arguments have no fixed order
  // of evaluation.
  const auto limit = process.parts()->control_timeout;
  auto sending = send_claude_control_request(std::move(process), std::move(request), limit);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(answer.error());
  co_return ClaudeResult<void>();
}

// Optional members that are not set are left out of the object, not written as null.
Json permission_answer_json(const PermissionDecision& decision) {
  Json answer = Json::object();
  if (const auto* allow = std::get_if<PermissionAllow>(&decision)) {
    answer["behavior"] = "allow";
    if (allow->updated_input) answer["updatedInput"] = *allow->updated_input;
    if (allow->updated_permissions) {
      Json list = Json::array();
      for (const auto& p : *allow->updated_permissions) list.push_back(p);
      answer["updatedPermissions"] = std::move(list);
    }
    if (allow->tool_use_id) answer["toolUseId"] = *allow->tool_use_id;
  } else {
    const auto& deny = std::get<PermissionDeny>(decision);
    answer["behavior"] = "deny";
    answer["message"] = deny.message;
    if (deny.interrupt) answer["interrupt"] = *deny.interrupt;
  }
  return answer;
}

// Success means only that the line was written; the CLI sends no reply that is awaited here.
asio::awaitable<ClaudeResult<void>> send_permission_answer(ClaudeProcess process, std::string request_id,
                                                           PermissionDecision decision) {
  Json line = control_response_json(request_id, permission_answer_json(decision));
  auto writing = write_claude_line(std::move(process), std::move(line));
  auto written = co_await std::move(writing);
  co_return written;
}

asio::awaitable<void> close_claude_stdin(ClaudeProcess process) {
  auto slot = process.parts()->stdin_writer;
  // Waits for a write in progress, so the last line is not cut off. Emptying the slot makes later
  // writes return StdinClosed, and a second close does nothing.
  auto guard = co_await slot->mutex.lock();
  if (slot->writer) slot->writer->close();
  slot->writer.reset();
}

}  // namespace kavri::claude
