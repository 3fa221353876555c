// The handle of one running Codex app-server and the JSON-RPC conversation with it: requests paired with
// their answers by id under a time limit, notifications, answers to the server's own requests, and
// shut-down. Two reader tasks classify the child's output: answers go straight to the waiting request,
// everything else onto the handle's bounded event channel.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/codex/locked.hpp"
#include "kavri/codex/error.hpp"
#include "kavri/codex/event_channel.hpp"
#include "kavri/codex/message.hpp"
#include "kavri/codex/timing.hpp"
#include "kavri/codex/transport.hpp"
#include "kavri/support/json.hpp"

namespace kavri::codex {

inline constexpr Duration kDefaultRequestTimeout = std::chrono::seconds(120);

// An answer: the result value, or the error message.
using CodexReply = std::variant<support::Json, std::string>;
// The one-reply channel a request waits on (client.cpp).
struct ReplySlot;

// Requests waiting for their answers, by id. Once the child's output has ended nothing can answer: the
// table is closed, the waiting requests learn it at once and later ones are never registered.
class PendingReplies {
 public:
  // The slots complete on `executor`.
  explicit PendingReplies(boost::asio::any_io_executor executor);
  ~PendingReplies();
  PendingReplies(const PendingReplies&) = delete;
  PendingReplies& operator=(const PendingReplies&) = delete;

  // A fresh slot registered under `id`; when the table is closed the slot comes back already closed.
  std::shared_ptr<ReplySlot> insert(std::uint64_t id);
  void remove(std::uint64_t id);
  // Removes the entry of `id` and puts the reply into its slot; false when there is none.
  bool deliver(std::uint64_t id, CodexReply reply);
  // Closes every slot still waiting and every later one.
  void close_all();
  std::size_t size() const;

 private:
  struct Executor;
  std::unique_ptr<Executor> executor_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<ReplySlot>> entries_;
  bool closed_ = false;
};

struct StdinSlot {
  explicit StdinSlot(std::unique_ptr<ByteSink> sink) : pipe(std::move(sink)) {}
  AsyncMutex lock;                // whole lines, in the order the writers arrived
  std::unique_ptr<ByteSink> pipe;  // empty after shut-down
};

struct CodexClient {
  std::unique_ptr<ChildProcess> child;
  Duration request_timeout = kDefaultRequestTimeout;  // may be changed before the first request
  std::shared_ptr<StdinSlot> stdin_writer;
  std::shared_ptr<PendingReplies> pending_replies;
  std::optional<CodexEventReceiver> event_receiver;  // taken once by its consumer
  std::unique_ptr<std::atomic<std::uint64_t>> next_request_id = std::make_unique<std::atomic<std::uint64_t>>(1);
};

// Wraps an already started child and starts its two reader tasks on `executor`.
CodexClient start_codex_client(boost::asio::any_io_executor executor, ChildStreams streams);

// Moves the event receiver out; a second call stops the program with "events taken once".
CodexEventReceiver take_codex_events(CodexClient& client);

// How one standard-output line is read.
struct NotJsonLine {};
struct IgnoredLine {};
struct ReplyLine {
  std::uint64_t id = 0;
  CodexReply reply;
};
using StdoutLine = std::variant<NotJsonLine, IgnoredLine, ServerNotification, ServerRequest, ReplyLine>;
StdoutLine classify_codex_stdout_line(std::string_view line);

// The reader tasks (started by start_codex_client).
support::async::Awaitable<void> codex_stdout_loop(std::unique_ptr<LineSource> lines, CodexEventSender sender,
                                               std::shared_ptr<PendingReplies> pending);
support::async::Awaitable<void> codex_stderr_loop(std::unique_ptr<LineSource> lines, CodexEventSender sender);

// Compact text of `value` with every object's keys in byte order, and the "\n".
std::string codex_line_text(const support::Json& value);

// The client must outlive each call.
support::async::Awaitable<CodexResult<void>> write_codex_line(const CodexClient& client, support::Json value);
support::async::Awaitable<CodexResult<support::Json>> send_codex_request(const CodexClient& client, std::string method,
                                                                      support::Json params);
support::async::Awaitable<CodexResult<void>> send_codex_notification(const CodexClient& client, std::string method,
                                                                  support::Json params);
support::async::Awaitable<CodexResult<void>> send_codex_response(const CodexClient& client, support::Json id,
                                                              support::Json result);
// Closes the child's input, ends it unless it has exited, and waits for it. Never fails.
support::async::Awaitable<void> shutdown_codex_client(CodexClient& client);

}  // namespace kavri::codex
