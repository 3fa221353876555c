#include "kavri/net/ws/interface_connection.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/net/ws/exit_frames.hpp"
#include "kavri/net/ws/interface_services.hpp"
#include "kavri/net/ws/interface_streams.hpp"
#include "kavri/net/ws/interface_writer.hpp"
#include "kavri/net/ws/raised_signal.hpp"
#include "kavri/net/ws/unreadable_frame.hpp"
#include "kavri/net/ws/watched_call.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/app/session_watch.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/async/wait_async.hpp"
#include "kavri/server/methods/settings.hpp"
#include "kavri/server/methods/turn_start.hpp"
#include "kavri/support/log.hpp"

namespace kavri::net {

namespace asio = boost::asio;
namespace log = support::log;
using namespace asio::experimental::awaitable_operators;
using support::async::TaskHandle;
using support::Json;

namespace {

constexpr std::string_view kLogTarget = "kavri_server::ws";
// The reader's message for a value nested beyond its budget.
constexpr std::string_view kTooDeep = "recursion limit exceeded";

// Methods whose result the interface declares as empty: whatever the dispatcher answers, success is null.
constexpr std::array<std::string_view, 12> kNullResultMethods = {
    "vcs.init",        "vcs.removeWorktree",    "shell.openInEditor", "terminal.write",
    "terminal.resize", "terminal.clear",        "terminal.close",     "preview.refresh",
    "preview.close",   "preview.reportStatus",  "previewAutomation.respond", "previewAutomation.focusHost"};

// Stream methods served once for both framings by the method table's producers.
constexpr std::array<std::string_view, 14> kGeneralStreamMethods = {
    "orchestration.subscribeShell",
    "orchestration.subscribeThread",
    "subscribeServerLifecycle",
    "subscribeTerminalEvents",
    "subscribeTerminalMetadata",
    "subscribePreviewEvents",
    "subscribeDiscoveredLocalServers",
    "subscribeResourceTelemetry",
    "subscribeBackgroundPolicy",
    "previewAutomation.connect",
    "terminal.attach",
    "integration.subscribe",
    "git.runStackedAction",
    "server.updateServerWithProgress"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view method) {
  return std::ranges::find(names, method) != names.end();
}

bool is_abort(const boost::system::system_error& e) { return e.code() == asio::error::operation_aborted; }

// A stream request of the connection. The entry stays until an Interrupt for its id or the end of the
// connection; once the stream has finished only the key and its number remain.
struct StreamEntry {
  std::uint64_t serial = 0;
  std::optional<TaskHandle> task;
  std::shared_ptr<StreamMark> mark;
};

struct Connection : std::enable_shared_from_this<Connection> {
  std::shared_ptr<WsConnection> socket;
  std::shared_ptr<server::AppState> state;
  server::auth::AuthPrincipal access;
  std::shared_ptr<const InterfaceServices> services;
  std::optional<std::string> session_id;
  FrameSink out;
  std::unordered_map<std::string, StreamEntry> streams;  // by the request id's compact JSON text
  // Streams whose key a later request took over: no longer interruptible, but still stopped when the
  // connection ends (else one endless stream would keep the writer, and so the connection, open).
  std::vector<TaskHandle> displaced;
  // Keys of finished streams (see stream_ended).
  EndedStreams<std::string> finished;
  std::uint64_t next_serial = 0;
  // Messages read while a lookup call ran, taken before the socket is read again.
  std::deque<WsMessage> held;
  server::methods::TurnImageBudget images;

  // Stream tasks still running, interruptible or displaced.
  std::size_t open_streams() {
    std::erase_if(displaced, [](const TaskHandle& t) { return t.finished(); });
    std::size_t open = displaced.size();
    for (const auto& [key, entry] : streams)
      if (entry.task && !entry.task->finished()) ++open;
    return open;
  }

  asio::awaitable<void> queue(Json frame) {
    co_await out.send(std::move(frame));  // dropped when the writer has stopped
  }

  // Starts `work` (a stream procedure made with `sink`) as a task and enters it under the request key. An
  // older entry under the same key is let go without stopping its task.
  template <class MakeWork>
  void start_stream(const Json& request_id, MakeWork make_work) {
    std::string key = support::to_json_text(request_id);
    auto mark = std::make_shared<StreamMark>();
    const std::uint64_t serial = ++next_serial;
    asio::awaitable<void> work = make_work(out.for_stream(mark));
    std::weak_ptr<Connection> weak = weak_from_this();
    // Set as the stream ends. A stream can end before this function has entered it (its task runs at once
    // when it never has to wait), and the entry then finds it ended.
    auto ended = std::make_shared<bool>(false);
    TaskHandle task = TaskHandle::spawn(
        socket->executor(), [weak, key, serial, ended, work = std::move(work)]() mutable -> asio::awaitable<void> {
          try {
            co_await std::move(work);
          } catch (const boost::system::system_error& e) {
            if (!is_abort(e)) log::warn(kLogTarget, "interface stream failed", {{"error", e.what()}});
          } catch (const std::exception& e) {
            log::warn(kLogTarget, "interface stream failed", {{"error", e.what()}});
          }
          *ended = true;
          if (auto self = weak.lock()) self->stream_ended(key, serial);
        });
    auto [it, inserted] = streams.try_emplace(key);
    if (!inserted && it->second.task && !it->second.task->finished()) {
      std::erase_if(displaced, [](const TaskHandle& t) { return t.finished(); });
      displaced.push_back(std::move(*it->second.task));
    }
    it->second = StreamEntry{serial, std::move(task), std::move(mark)};
    if (*ended) stream_ended(key, serial);
  }

  // Keeps only the key of a finished stream, so that an Interrupt for it is still answered, and only the
  // keys of the last kMaxFinishedStreams streams to finish; `finished` holds them in the order they
  // finished, with the use of the key that finished (one since interrupted or reused is passed over).
  void stream_ended(const std::string& key, std::uint64_t serial) {
    auto it = streams.find(key);
    if (it == streams.end() || it->second.serial != serial || !it->second.task) return;
    it->second.task.reset();
    it->second.mark.reset();
    finished.ended(key, serial, [this](const std::string& old_key, std::uint64_t old_serial) {
      auto oldest = streams.find(old_key);
      if (oldest != streams.end() && oldest->second.serial == old_serial && !oldest->second.task) streams.erase(oldest);
    });
  }

  asio::awaitable<void> on_interrupt(Json frame) {
    auto id = frame.find("requestId");
    if (id == frame.end()) co_return;
    auto it = streams.find(support::to_json_text(*id));
    if (it == streams.end()) co_return;
    StreamEntry entry = std::move(it->second);
    streams.erase(it);
    // The stop is delivered before the Exit is queued (same executor); the writer drops whatever of the
    // stream still follows the Exit.
    if (entry.task) entry.task->stop();
    Json reply = build_interrupt_exit(*id);
    if (entry.mark) co_await out.send_closing(std::move(reply), std::move(entry.mark));
    else co_await queue(std::move(reply));
  }

  asio::awaitable<void> on_request(Json frame) {
    Json request_id = nullptr;
    if (auto it = frame.find("id"); it != frame.end()) request_id = std::move(*it);
    std::string method;
    if (auto it = frame.find("tag"); it != frame.end() && it->is_string()) method = it->get<std::string>();
    Json payload = Json::object();
    if (auto it = frame.find("payload"); it != frame.end()) payload = std::move(*it);

    if (support::to_json_text(request_id).size() > kMaxRequestIdBytes) {
      const server::RpcError error{server::RpcErrorCode::invalid_params,
                                   "the request id is longer than " + std::to_string(kMaxRequestIdBytes) + " bytes",
                                   std::nullopt};
      Json reply = build_failure_exit(request_id, method, error);
      co_await queue(std::move(reply));
      co_return;
    }
    const std::string_view scope = server::auth::required_scope_for_method(method);
    if (!server::auth::has_scope(access, scope)) {
      Json reply = build_missing_scope_exit(std::move(request_id), scope);
      co_await queue(std::move(reply));
      co_return;
    }
    if (auto refused = server::methods::settings_change_refusal(access, method, payload)) {
      Json reply = build_failure_exit(request_id, method, *refused);
      co_await queue(std::move(reply));
      co_return;
    }
    if (auto refused = images.admit(method, payload)) {
      Json reply = build_failure_exit(request_id, method, *refused);
      co_await queue(std::move(reply));
      co_return;
    }

    const bool stream_method = method == "subscribeServerConfig" || method == "subscribeAuthAccess" ||
                               method == "subscribeVcsStatus" || listed(kGeneralStreamMethods, method);
    if (stream_method && open_streams() >= services->max_open_streams) {
      const server::RpcError error{server::RpcErrorCode::rejected,
                                   too_many_open_streams_message(services->max_open_streams), std::nullopt};
      Json reply = build_failure_exit(request_id, method, error);
      co_await queue(std::move(reply));
      co_return;
    }

    if (method == "server.getConfig" || method == "server.getSettings") {
      const bool config = method == "server.getConfig";
      std::function<Json(const server::ServerIdentity&)> build =
          config ? services->build_server_config : services->load_server_settings;
      std::optional<Json> document = co_await run_document(std::move(build));
      Json reply = document ? build_success_exit(std::move(request_id), std::move(*document))
                            : build_failure_exit(request_id, method,
                                                 internal_error(config ? "building the server configuration failed"
                                                                       : "reading the server settings failed"));
      co_await queue(std::move(reply));
    } else if (method == "server.reportClientActivity" || method == "server.reportHostPowerState") {
      Json reply = build_success_exit(std::move(request_id), nullptr);
      co_await queue(std::move(reply));
    } else if (method == "subscribeServerConfig") {
      co_await start_server_config(std::move(request_id));
    } else if (method == "subscribeAuthAccess") {
      start_stream(request_id, [&](FrameSink sink) {
        return follow_auth_access(state, request_id, session_id, std::move(sink), services);
      });
    } else if (method == "subscribeVcsStatus") {
      start_stream(request_id, [&](FrameSink sink) {
        return watch_vcs_status(state, request_id, std::move(payload), std::move(sink), services);
      });
    } else if (listed(kGeneralStreamMethods, method)) {
      start_stream(request_id, [&](FrameSink sink) {
        return run_interface_stream(state, request_id, method, std::move(payload), std::move(sink), services);
      });
    } else {
      co_await call_unary(std::move(request_id), std::move(method), std::move(payload));
    }
  }

  static server::RpcError internal_error(std::string message) {
    return server::RpcError{server::RpcErrorCode::internal, std::move(message), std::nullopt};
  }

  // Builds a document of the server's identity on the blocking pool; nothing when the build threw.
  asio::awaitable<std::optional<Json>> run_document(std::function<Json(const server::ServerIdentity&)> build) {
    try {
      auto job = [state = state, build] { return build(state->config); };
      auto op = support::async::run_blocking(std::move(job));
      Json document = co_await std::move(op);
      co_return std::optional<Json>(std::move(document));
    } catch (const boost::system::system_error& e) {
      if (is_abort(e)) throw;
      log::warn(kLogTarget, "building a server document failed", {{"error", e.what()}});
    } catch (const std::exception& e) {
      log::warn(kLogTarget, "building a server document failed", {{"error", e.what()}});
    }
    co_return std::nullopt;
  }

  asio::awaitable<void> start_server_config(Json request_id) {
    if (!state->server_config_events) co_return;
    // Subscribed before the snapshot is built: no event published meanwhile is missed.
    server::ServerConfigEvents::Receiver events = state->server_config_events->subscribe();
    std::function<Json(const server::ServerIdentity&)> build = services->build_server_config;
    std::optional<Json> config = co_await run_document(std::move(build));
    if (!config) {
      Json reply = build_failure_exit(request_id, "subscribeServerConfig",
                                      internal_error("building the server configuration failed"));
      co_await queue(std::move(reply));
      co_return;
    }
    Json item = Json::object();
    item["config"] = std::move(*config);
    item["type"] = "snapshot";
    item["version"] = 1;
    Json::array_t values;
    values.push_back(std::move(item));
    Json first_chunk = build_chunk_frame(request_id, std::move(values));
    co_await queue(std::move(first_chunk));
    start_stream(request_id, [&](FrameSink sink) {
      return follow_server_config(request_id, std::move(events), std::move(sink));
    });
  }

  // Sends the Pong of a Ping read while a call runs; false for any other message.
  asio::awaitable<bool> answer_ping(const WsMessage& message) {
    if (message.kind != WsMessage::Kind::text) co_return false;
    contracts::Decoded<Json> parsed = read_client_message(message.payload);
    if (!parsed || !parsed->is_object()) co_return false;
    auto tag = parsed->find("_tag");
    if (tag == parsed->end() || *tag != "Ping") co_return false;
    Json pong = build_pong_frame();
    co_await queue(std::move(pong));
    co_return true;
  }

  // An Interrupt naming `request_id`.
  static bool interrupts(const WsMessage& message, const Json& request_id) {
    if (message.kind != WsMessage::Kind::text) return false;
    contracts::Decoded<Json> parsed = read_client_message(message.payload);
    if (!parsed || !parsed->is_object()) return false;
    auto tag = parsed->find("_tag");
    auto id = parsed->find("requestId");
    return tag != parsed->end() && *tag == "Interrupt" && id != parsed->end() && *id == request_id;
  }

  asio::awaitable<void> call_unary(Json request_id, std::string method, Json payload) {
    std::optional<std::string> refresh_dir;
    if (method == "vcs.refreshStatus" && services->vcs_watchers && payload.is_object()) {
      if (const Json* cwd = support::find_member(payload, "cwd"); cwd && cwd->is_string()) refresh_dir = cwd->get<std::string>();
    }
    std::optional<RpcResult> result;
    try {
      auto call = services->call_method(state, method, std::move(payload));
      // Read on while it runs, answering pings; a lookup also stops at the connection's end or an Interrupt
      // of this request.
      CallWatch watch;
      watch.answer_now = [this](const WsMessage& m) { return answer_ping(m); };
      if (stops_with_its_caller(method)) {
        watch.withdraws = [&request_id](const WsMessage& m) { return interrupts(m, request_id); };
      } else {
        watch.stops_at_end = false;
      }
      auto watching = run_watched_call(socket, held, std::move(call), std::move(watch));
      WatchedCall watched = co_await std::move(watching);
      if (watched.withdrawn) {
        Json reply = build_interrupt_exit(request_id);
        co_await queue(std::move(reply));
        co_return;
      }
      if (!watched.result) co_return;  // stopped with the connection: nobody to answer
      result.emplace(std::move(*watched.result));
    } catch (const boost::system::system_error& e) {
      if (is_abort(e)) throw;
      result.emplace(std::unexpected(internal_error(e.what())));
    } catch (const std::exception& e) {
      result.emplace(std::unexpected(internal_error(e.what())));
    }
    if (!*result) {
      Json reply = build_failure_exit(request_id, method, result->error());
      co_await queue(std::move(reply));
      co_return;
    }
    Json value = listed(kNullResultMethods, method) ? Json(nullptr) : std::move(**result);
    Json reply = build_success_exit(std::move(request_id), std::move(value));
    co_await queue(std::move(reply));
    if (refresh_dir) co_await wake_vcs_watcher(std::move(*refresh_dir));
  }

  // After a status refresh, the streams that follow that directory read it again now.
  asio::awaitable<void> wake_vcs_watcher(std::string cwd) {
    auto resolve = [state = state, services = services, cwd = std::move(cwd)] { return services->resolve_project_directory(*state, cwd); };
    auto resolving = support::async::run_blocking(std::move(resolve));
    std::expected<std::string, server::RpcError> dir = co_await std::move(resolving);
    if (dir) services->vcs_watchers->request_reading(*dir);
  }

  // False when the frame ends the connection: one nested beyond the reader's budget. Such a frame comes
  // only from a hostile client, and its id may be the deep part.
  asio::awaitable<bool> on_text(std::string text) {
    contracts::Decoded<Json> parsed = read_client_message(text);
    if (!parsed) {
      const bool too_deep = parsed.error().message().starts_with(kTooDeep);
      if (too_deep) {
        log::debug(kLogTarget, "closing a connection that sent a frame nested too deeply");
        co_return false;
      }
      // A request the reader could not read through (a number beyond a double's range, broken text) is
      // answered as the native framing answers such a call, when its kind and id come before the fault.
      auto members = members_before_fault(text, {"_tag", "id", "tag"});
      const auto kind = members.find("_tag");
      const auto id = members.find("id");
      if (kind != members.end() && kind->second == "Request" && id != members.end()) {
        const auto tag = members.find("tag");
        const std::string method = tag != members.end() && tag->second.is_string() ? tag->second.get<std::string>() : "";
        Json reply = build_failure_exit(id->second, method, unreadable_call(parsed.error().message()));
        co_await queue(std::move(reply));
      }
      co_return true;
    }
    if (!parsed->is_object()) co_return true;
    Json frame = std::move(*parsed);
    auto tag = frame.find("_tag");
    if (tag == frame.end() || !tag->is_string()) co_return true;
    const std::string kind = tag->get<std::string>();
    if (kind == "Request") {
      co_await on_request(std::move(frame));
    } else if (kind == "Interrupt") {
      co_await on_interrupt(std::move(frame));
    } else if (kind == "Ping") {
      Json pong = build_pong_frame();
      co_await queue(std::move(pong));
    }
    // Any other tag ("Ack", "Eof", ...) is ignored: there is no acknowledgement-based flow control.
    co_return true;
  }

  enum class End { closed, revoked, refused };

  // The main loop; says why it ended.
  asio::awaitable<End> read_until_end(std::shared_ptr<RaisedSignal> revoked) {
    for (;;) {
      WsMessage message;
      if (revoked) {
        auto read_op = next_message(*socket, held);
        auto wait_op = wait_raised(revoked);
        auto either = std::move(read_op) || std::move(wait_op);
        std::variant<WsMessage, std::monostate> next = co_await std::move(either);
        if (next.index() == 1) co_return End::revoked;
        message = std::move(std::get<0>(next));
      } else {
        message = co_await next_message(*socket, held);
      }
      switch (message.kind) {
        case WsMessage::Kind::text:
          if (!co_await on_text(std::move(message.payload))) co_return End::refused;
          break;
        case WsMessage::Kind::binary: break;
        case WsMessage::Kind::closed:
        case WsMessage::Kind::error: co_return End::closed;
      }
    }
  }

  asio::awaitable<void> run() {
    server::SessionConnectionGuard guard(*state->auth, access);
    if (!guard.admitted()) {
      co_await socket->close(server::kTooManySocketsCloseCode, std::string(server::kTooManySocketsReason));
      co_return;
    }
    if (const auto* session = std::get_if<server::auth::SessionPrincipal>(&access))
      session_id = session->record.session_id;
    const asio::any_io_executor executor = socket->executor();

    auto [frames_in, frames] = Outgoing::create(kOutgoingCapacity, kWsQueuedBytesMax,
                                                [](const OutFrame& frame) { return frame.text.size(); });
    out = FrameSink(std::move(frames_in));
    auto writer_done = std::make_shared<RaisedSignal>();
    TaskHandle::spawn(executor, [frames = std::move(frames), socket = socket,
                                 writer_done]() mutable -> asio::awaitable<void> {
      try {
        co_await run_interface_writer(std::move(frames), socket);
      } catch (const std::exception& e) {
        log::debug(kLogTarget, "interface writer ended", {{"error", e.what()}});
      }
      writer_done->raise();
    });

    // The owner's connection never ends by revocation: no watch at all.
    std::shared_ptr<RaisedSignal> revoked_signal;
    TaskHandle revocation_watch;
    if (std::holds_alternative<server::auth::SessionPrincipal>(access)) {
      revoked_signal = std::make_shared<RaisedSignal>();
      revocation_watch = TaskHandle::spawn(
          executor, [state = state, access = access, revoked_signal]() -> asio::awaitable<void> {
            server::auth::AuthPrincipal watched = access;
            co_await server::await_session_revoked(*state->auth, std::move(watched));
            revoked_signal->raise();
          });
    }

    End end = End::closed;
    try {
      end = co_await read_until_end(revoked_signal);
    } catch (const boost::system::system_error& e) {
      if (!is_abort(e)) log::debug(kLogTarget, "interface connection read failed", {{"error", e.what()}});
    } catch (const std::exception& e) {
      // Whatever ended the loop, the streams are stopped and the writer is drained below.
      log::warn(kLogTarget, "interface connection failed", {{"error", e.what()}});
    }
    // The end steps run even when the connection task itself was asked to stop.
    co_await asio::this_coro::reset_cancellation_state();

    revocation_watch.stop();
    for (auto& [key, entry] : streams)
      if (entry.task) entry.task->stop();  // no Exit for these streams
    streams.clear();
    for (const TaskHandle& task : displaced) task.stop();
    displaced.clear();
    out.reset();
    try {
      co_await wait_raised(writer_done);  // the writer first writes what is queued
    } catch (const std::exception&) {
    }
    if (end != End::closed) {
      try {
        if (end == End::revoked) co_await socket->close(1008, "session revoked");
        else co_await socket->close(1007, "frame nested too deeply");
      } catch (const std::exception&) {
      }
    }
  }
};

}  // namespace

asio::awaitable<void> run_interface_connection(std::shared_ptr<WsConnection> socket,
                                               std::shared_ptr<server::AppState> state,
                                               server::auth::AuthPrincipal access,
                                               std::shared_ptr<const InterfaceServices> services) {
  auto connection = std::make_shared<Connection>();
  connection->socket = socket;
  connection->state = std::move(state);
  connection->access = std::move(access);
  connection->services = std::move(services);
  // Everything of the connection runs on the socket's executor, so stopping a stream is serialised with
  // the code that asks for it.
  auto body = [connection]() -> asio::awaitable<void> { co_await connection->run(); };
  auto op = asio::co_spawn(socket->executor(), std::move(body), asio::use_awaitable);
  co_await std::move(op);
}

}  // namespace kavri::net
