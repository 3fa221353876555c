/*
 * Speaks line-delimited JSON with a codex child process and matches its answers to the requests
 * that wait for them. start_codex_client spawns one reader per output stream; the stdout reader
 * sorts its lines into replies, which go to the PendingReplies table, and messages, which go to
 * the event channel shared with the stderr reader. send_codex_request registers an id in that
 * table, writes its line under the stdin lock, and waits for the reply, the end of stdout or the
 * time limit. Shutdown takes the same lock to drop the pipe before it ends the child.
 */
#include "kavri/codex/client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <limits>

#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::codex {
namespace asio = boost::asio;
using support::Json;

namespace {

constexpr std::string_view kTarget = "kavri_codex";

// Null for a missing key and for a value that is not an object, so callers need no type check
// first. The pointer is into object and lives no longer than it.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The id of an answer: a non-negative integer that fits in 64 bits.
std::optional<std::uint64_t> reply_id(const Json& id) {
  if (id.is_number_unsigned()) return id.get<std::uint64_t>();
  if (id.is_number_integer() && id.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(id.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

// ---- pending replies ----

struct ReplySlot : asio::experimental::concurrent_channel<void(boost::system::error_code, CodexReply)> {
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, CodexReply)>;
  using Channel::Channel;
};

struct PendingReplies::Executor {
  asio::any_io_executor value;
};

PendingReplies::PendingReplies(asio::any_io_executor executor)
    : executor_(std::make_unique<Executor>(Executor{std::move(executor)})) {}

PendingReplies::~PendingReplies() = default;

std::shared_ptr<ReplySlot> PendingReplies::insert(std::uint64_t id) {
  // Room for one reply lets deliver store it even when the requester has not begun to receive.
  auto slot = std::make_shared<ReplySlot>(executor_->value, 1);
  std::lock_guard guard(mutex_);
  // A request made after the reader ended gets a closed slot and fails at once; in the table it
  // would wait for its whole time limit.
  if (closed_) slot->close();
  else entries_[id] = slot;
  return slot;
}

void PendingReplies::remove(std::uint64_t id) {
  std::lock_guard guard(mutex_);
  entries_.erase(id);
}

bool PendingReplies::deliver(std::uint64_t id, CodexReply reply) {
  std::lock_guard guard(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  auto slot = std::move(it->second);
  // Erased before sending, so a second reply with the same id finds no entry and deliver returns
  // false.
  entries_.erase(it);
  // A requester that stopped waiting has dropped its end; the reply then goes nowhere.
  slot->try_send(boost::system::error_code{}, std::move(reply));
  return true;
}

void PendingReplies::close_all() {
  std::lock_guard guard(mutex_);
  // Set under the same lock as the clearing, so no insert can slip in between and leave an entry
  // that nobody closes.
  closed_ = true;
  for (auto& [id, slot] : entries_) slot->close();
  entries_.clear();
}

std::size_t PendingReplies::size() const {
  std::lock_guard guard(mutex_);
  return entries_.size();
}

// ---- reading ----

StdoutLine classify_codex_stdout_line(std::string_view line) {
  auto parsed = support::parse_json(line);
  if (!parsed) return NotJsonLine{};
  Json& value = *parsed;
  const Json* id = member(value, "id");
  const Json* method = member(value, "method");
  // Looked at before the id, since a server request has both: {"id":"a","method":"m"} is a
  // ServerRequest that keeps its id as it came, while {"method":"m"} is a ServerNotification with
  // null params.
  if (method && method->is_string()) {
    const Json* params = member(value, "params");
    Json params_value = params ? *params : Json(nullptr);
    if (id) return ServerRequest{method->get<std::string>(), *id, std::move(params_value)};
    return ServerNotification{method->get<std::string>(), std::move(params_value)};
  }
  if (!id) return IgnoredLine{};
  // An id such as -1 or "7" cannot match a counter value, so the line is ignored.
  auto number = reply_id(*id);
  if (!number) return IgnoredLine{};
  const Json* error = member(value, "error");
  // An error of null counts as no error, and a reply with neither error nor result, such as
  // {"id":4}, succeeds with null.
  if (error && !error->is_null()) {
    const Json* message = member(*error, "message");
    if (message && message->is_string()) return ReplyLine{*number, CodexReply(std::in_place_index<1>, message->get<std::string>())};
    return ReplyLine{*number, CodexReply(std::in_place_index<1>, "unknown error")};
  }
  const Json* result = member(value, "result");
  return ReplyLine{*number, CodexReply(std::in_place_index<0>, result ? *result : Json(nullptr))};
}

asio::awaitable<void> codex_stdout_loop(std::unique_ptr<LineSource> lines, CodexEventSender sender,
                                        std::shared_ptr<PendingReplies> pending) {
  try {
    for (;;) {
      auto line = co_await lines->next_line();
      if (!line) break;
      StdoutLine classified = classify_codex_stdout_line(*line);
      bool sent = true;
      if (std::holds_alternative<NotJsonLine>(classified)) {
        support::log::debug(kTarget, "codex: non-json stdout line: " + *line);
      } else if (auto* note = std::get_if<ServerNotification>(&classified)) {
        CodexMessage message(std::move(*note));
        sent = co_await sender.send(std::move(message));
      } else if (auto* request = std::get_if<ServerRequest>(&classified)) {
        CodexMessage message(std::move(*request));
        sent = co_await sender.send(std::move(message));
      } else if (auto* reply = std::get_if<ReplyLine>(&classified)) {
        // A reply that comes after its request timed out finds no entry and is dropped; the return
        // value is not needed.
        pending->deliver(reply->id, std::move(reply->reply));
      }
      if (!sent) break;
    }
  } catch (const boost::system::system_error&) {
    // stopped with the runtime
  }
  // Nothing will answer the requests still waiting: they fail now instead of at their time limit.
  pending->close_all();
  sender.reset();  // the channel ends once both readers have let go
}

// The end of stderr leaves the pending requests alone, as only stdout carries their answers.
asio::awaitable<void> codex_stderr_loop(std::unique_ptr<LineSource> lines, CodexEventSender sender) {
  try {
    for (;;) {
      auto line = co_await lines->next_line();
      if (!line) break;
      CodexMessage message(StderrLine{std::move(*line)});
      bool sent = co_await sender.send(std::move(message));
      if (!sent) break;
    }
  } catch (const boost::system::system_error&) {
  }
  sender.reset();  // the channel ends once both readers have let go
}

// ---- the handle ----

CodexClient start_codex_client(asio::any_io_executor executor, ChildStreams streams) {
  CodexEventChannel channel = make_codex_event_channel();
  CodexClient client;
  client.child = std::move(streams.child);
  client.stdin_writer = std::make_shared<StdinSlot>(std::move(streams.stdin_pipe));
  client.pending_replies = std::make_shared<PendingReplies>(executor);
  client.event_receiver.emplace(std::move(channel.receiver));
  asio::co_spawn(executor,
                 codex_stdout_loop(std::move(streams.stdout_lines), std::move(channel.stdout_sender),
                                   client.pending_replies),
                 asio::detached);
  asio::co_spawn(executor, codex_stderr_loop(std::move(streams.stderr_lines), std::move(channel.stderr_sender)),
                 asio::detached);
  return client;
}

CodexEventReceiver take_codex_events(CodexClient& client) {
  if (!client.event_receiver) support::fatal("events taken once");
  CodexEventReceiver receiver = std::move(*client.event_receiver);
  // Moving from the value leaves the optional engaged, so the reset is what makes a second call
  // hit the check above.
  client.event_receiver.reset();
  return receiver;
}

// ---- writing ----

std::string codex_line_text(const Json& value) {
  std::string text = support::to_json_text(value);
  text.push_back('\n');
  return text;
}

asio::awaitable<CodexResult<void>> write_codex_line(const CodexClient& client, Json value) {
  // The local pointer keeps the mutex and pipe alive while this coroutine is suspended, and being
  // declared before the guard it outlives the unlock.
  std::shared_ptr<StdinSlot> slot = client.stdin_writer;
  auto locking = slot->lock.lock();
  AsyncMutex::Guard held = co_await std::move(locking);
  // Checked only once the lock is held, because shutdown may have dropped the pipe while this
  // writer waited.
  if (!slot->pipe) co_return std::unexpected(CodexError::stdin_closed());
  std::string text = codex_line_text(value);
  auto writing = slot->pipe->write_all(std::move(text));
  auto failure = co_await std::move(writing);
  if (failure) co_return std::unexpected(CodexError::io(std::move(*failure)));
  co_return CodexResult<void>{};
}

namespace {

asio::awaitable<std::optional<CodexReply>> receive_reply(std::shared_ptr<ReplySlot> slot) {
  boost::system::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  auto receiving = slot->async_receive(token);
  CodexReply reply = co_await std::move(receiving);
  // A closed slot shows up here as an error code, not an exception, and turns into nullopt.
  if (ec) co_return std::nullopt;
  co_return std::optional<CodexReply>(std::move(reply));
}

}  // namespace

asio::awaitable<CodexResult<Json>> send_codex_request(const CodexClient& client, std::string method, Json params) {
  using namespace asio::experimental::awaitable_operators;
  const std::uint64_t id = client.next_request_id->fetch_add(1);
  std::shared_ptr<PendingReplies> pending = client.pending_replies;
  // Registered before the line is written, or a fast reply could arrive while the table does not
  // yet know the id.
  std::shared_ptr<ReplySlot> slot = pending->insert(id);
  struct Unregister {
    std::shared_ptr<PendingReplies> table;
    std::uint64_t id;
    // Runs on each way out, a failed write or a cancelled wait included; removing an id that is
    // already gone does nothing.
    ~Unregister() { table->remove(id); }
  } unregister{pending, id};

  Json request = Json::object();
  request["id"] = id;
  request["jsonrpc"] = "2.0";
  request["method"] = method;
  request["params"] = std::move(params);
  auto writing = write_codex_line(client, std::move(request));
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(std::move(written.error()));

  // The limit covers the wait for the reply only, not the time spent on the stdin lock or the
  // write.
  const Duration limit = client.request_timeout;
  auto receive = receive_reply(slot);
  auto expire = sleep_for(limit);
  // Whichever ends first cancels the other; index 1 means the timer won.
  auto first = std::move(receive) || std::move(expire);
  std::variant<std::optional<CodexReply>, std::monostate> outcome = co_await std::move(first);
  if (outcome.index() == 1) {
    pending->remove(id);
    // Whole seconds, rounded down: a limit of 1500 ms is reported as 1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    co_return std::unexpected(CodexError::timed_out(std::move(method), static_cast<std::uint64_t>(seconds)));
  }
  std::optional<CodexReply>& reply = std::get<0>(outcome);
  if (!reply) co_return std::unexpected(CodexError::exited_before_answer(std::move(method)));
  if (reply->index() == 1) co_return std::unexpected(CodexError::request_failed(std::move(method), std::get<1>(std::move(*reply))));
  co_return std::get<0>(std::move(*reply));
}

asio::awaitable<CodexResult<void>> send_codex_notification(const CodexClient& client, std::string method,
                                                           Json params) {
  Json note = Json::object();
  note["jsonrpc"] = "2.0";
  note["method"] = std::move(method);
  // Null params are left out here, whereas send_codex_request writes the key even for null.
  if (!params.is_null()) note["params"] = std::move(params);
  auto writing = write_codex_line(client, std::move(note));
  co_return co_await std::move(writing);
}

asio::awaitable<CodexResult<void>> send_codex_response(const CodexClient& client, Json id, Json result) {
  Json response = Json::object();
  response["id"] = std::move(id);
  response["jsonrpc"] = "2.0";
  response["result"] = std::move(result);
  auto writing = write_codex_line(client, std::move(response));
  co_return co_await std::move(writing);
}

asio::awaitable<void> shutdown_codex_client(CodexClient& client) {
  if (client.stdin_writer) {
    std::shared_ptr<StdinSlot> slot = client.stdin_writer;
    auto locking = slot->lock.lock();
    AsyncMutex::Guard held = co_await std::move(locking);
    // Dropped under the lock, so a write in progress finishes first and later ones get
    // stdin_closed.
    slot->pipe.reset();
  }
  if (!client.child) co_return;
  if (!client.child->exited()) client.child->terminate();
  try {
    auto waiting = client.child->wait();
    co_await std::move(waiting);
  } catch (const boost::system::system_error&) {
  }
}

}  // namespace kavri::codex
