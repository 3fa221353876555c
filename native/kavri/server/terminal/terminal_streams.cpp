#include "kavri/server/terminal/terminal_streams.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/terminal/output_pacing.hpp"
#include "kavri/server/terminal/registry.hpp"
#include "kavri/server/terminal/sessions.hpp"
#include "kavri/server/terminal/terminal_methods.hpp"
#include "kavri/server/workspace/project_directory.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::terminal {

namespace asio = boost::asio;
using support::Json;

namespace {

constexpr std::string_view kDefaultTerminalId = "term-1";

// Terminals open only in the server's project folders.
TerminalCwdConfinement project_confinement(std::shared_ptr<AppState> state) {
  return [state = std::move(state)](std::string_view cwd) { return resolve_project_directory(state->runtime, cwd); };
}

// Which events of the broadcast an attach stream sends: those of its terminal published after its snapshot,
// never "started". Sequences count per shell, so a "started" of another shell under the key (a restart, or
// a close and a new open, from any client) means that everything of that shell follows the snapshot.
class AttachFilter {
 public:
  AttachFilter(std::string thread_id, std::string terminal_id, const TerminalSessionSnapshot& snapshot,
               TerminalClient client)
      : thread_id_(std::move(thread_id)),
        terminal_id_(std::move(terminal_id)),
        start_sequence_(snapshot.sequence),
        shell_pid_(snapshot.pid),
        client_(std::move(client)) {}

  // A shell of another client under the key (the owner may replace a paired client's) is not followed.
  bool operator()(const TerminalItem& item) {
    if (!terminal_reachable(item.client(), client_)) return false;
    const Json& event = item.value();
    if (!event.is_object()) return false;
    const Json* thread = support::find_member(event, "threadId");
    const Json* terminal = support::find_member(event, "terminalId");
    if (!thread || !thread->is_string() || thread->get_ref<const std::string&>() != thread_id_ || !terminal ||
        !terminal->is_string() || terminal->get_ref<const std::string&>() != terminal_id_)
      return false;
    const Json* type = support::find_member(event, "type");
    if (type && type->is_string() && type->get_ref<const std::string&>() == "started") {
      const std::optional<std::uint32_t> pid = pid_of(event);
      if (pid != shell_pid_) {
        shell_pid_ = pid;
        start_sequence_ = 0;
      }
      return false;
    }
    const Json* sequence = support::find_member(event, "sequence");
    return sequence && sequence->is_number_unsigned() && sequence->get<std::uint64_t>() > start_sequence_;
  }

 private:
  static std::optional<std::uint32_t> pid_of(const Json& started) {
    const Json* snapshot = support::find_member(started, "snapshot");
    const Json* pid = snapshot && snapshot->is_object() ? support::find_member(*snapshot, "pid") : nullptr;
    if (!pid || !pid->is_number_unsigned()) return std::nullopt;
    return pid->get<std::uint32_t>();
  }

  std::string thread_id_;
  std::string terminal_id_;
  std::uint64_t start_sequence_;
  std::optional<std::uint32_t> shell_pid_;
  TerminalClient client_;
};

// Sends every item the channel carries that `wanted` accepts, skipping what a lag lost, until the channel
// closes or the client goes.
template <class Wanted>
asio::awaitable<void> forward_items(TerminalChannel::Receiver& receiver, streams::StreamSink& sink, Wanted wanted) {
  for (;;) {
    RecvResult<TerminalItemPtr> got = co_await async_recv<TerminalItemPtr>(receiver);
    if (std::holds_alternative<Closed>(got)) co_return;
    const auto* item = std::get_if<TerminalItemPtr>(&got);
    if (!item || !wanted(**item)) continue;
    streams::EncodedItem encoded = (*item)->encoded();
    if (!co_await streams::send_item(sink, std::move(encoded))) co_return;
  }
}

// Waits until `deadline`; stopping the task ends the wait.
asio::awaitable<void> sleep_until(OutputPacing::Clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  [[maybe_unused]] auto [ignored] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_await support::async::throw_if_stopped();
}

bool is_output(const Json& event) {
  const Json* type = support::find_member(event, "type");
  return type && type->is_string() && type->get_ref<const std::string&>() == "output";
}

// As forward_items, with the items paced (terminal/output_pacing.hpp): a batch is handed over in one go, and
// the transport, which packs every item ready in its channel into one chunk, sends it as one message. While
// output is held the task sleeps until the interval ends and then takes everything that came meanwhile, instead
// of waking for every read of the shell's output (a busy shell gives hundreds a second, and each wake is a
// thread switch); an exit or a clear that comes meanwhile leaves with that batch, at most an interval later.
asio::awaitable<void> forward_paced_items(TerminalChannel::Receiver& receiver, streams::StreamSink& sink,
                                          AttachFilter& wanted) {
  OutputPacing pacing;
  bool open = true;
  const auto take = [&](RecvResult<TerminalItemPtr>& got) {
    if (std::holds_alternative<Closed>(got)) open = false;
    // A lag is skipped: what the ring lost is gone.
    const auto* item = std::get_if<TerminalItemPtr>(&got);
    if (item && wanted(**item)) pacing.hold((*item)->encoded(), is_output((*item)->value()));
  };
  while (open) {
    if (const std::optional<OutputPacing::Clock::time_point> deadline = pacing.deadline()) {
      if (OutputPacing::Clock::now() < *deadline) co_await sleep_until(*deadline);
      for (;;) {
        RecvResult<TerminalItemPtr> got = receiver.try_recv();
        if (std::holds_alternative<Empty>(got)) break;
        take(got);
        if (!open) break;
      }
    } else {
      RecvResult<TerminalItemPtr> got = co_await async_recv<TerminalItemPtr>(receiver);
      take(got);
    }
    const OutputPacing::Clock::time_point now = OutputPacing::Clock::now();
    if (open && !pacing.due(now)) continue;
    for (streams::EncodedItem& encoded : pacing.take(now))
      if (!co_await streams::send_item(sink, std::move(encoded))) co_return;
  }
}

}  // namespace

TerminalClient terminal_client_of(const methods::CallerPrincipal& caller) { return methods::caller_client_key(caller); }

asio::awaitable<std::optional<RpcError>> refuse_unknown_thread(std::shared_ptr<AppState> state,
                                                               const methods::CallerPrincipal& caller,
                                                               std::string thread_id) {
  if (methods::called_by_owner(caller)) co_return std::nullopt;
  auto query = [thread_id](const contracts::OrchestrationReadModel& model) {
    const contracts::OrchestrationThread* thread = core::find_thread(model, thread_id);
    return thread && !thread->deleted_at;
  };
  auto looking = async_run_read_model_query(state->runtime, std::move(query));
  if (co_await std::move(looking)) co_return std::nullopt;
  co_return methods::rpc_error(RpcErrorCode::not_found, "thread " + thread_id + " does not exist");
}

asio::awaitable<std::expected<Json, RpcError>> handle_terminal_method(std::shared_ptr<AppState> state,
                                                                      methods::CallerPrincipal caller,
                                                                      std::string method, Json params) {
  try {
    // A missing or blank id is run_terminal_method's to refuse.
    if (auto thread_id = methods::require_str_param(params, "threadId")) {
      auto refusing = refuse_unknown_thread(state, caller, std::string(*thread_id));
      if (std::optional<RpcError> refused = co_await std::move(refusing)) co_return std::unexpected(std::move(*refused));
    }
    TerminalClient client = terminal_client_of(caller);
    // Input, size, clear and close never wait (a shell that reads no input holds nothing): answered here,
    // so that no terminal call waits for a thread of the shared pool.
    if (is_quick_terminal_method(method)) co_return run_terminal_method(method, params, state->terminals, {}, client);
    auto job = [manager = state->terminals, confine = project_confinement(state), method = std::move(method),
                params = std::move(params), client = std::move(client)] {
      return run_terminal_method(method, params, manager, confine, client);
    };
    auto running = support::async::run_blocking(std::move(job));
    co_return co_await std::move(running);
  } catch (const std::exception& e) {
    if (methods::is_task_stop(e)) throw;
    co_return std::unexpected(methods::internal_rpc_error(std::current_exception()));
  } catch (...) {
    co_return std::unexpected(methods::internal_rpc_error(std::current_exception()));
  }
}

asio::awaitable<void> run_terminal_attach(std::shared_ptr<AppState> state, Json params, streams::StreamSink sink,
                                          methods::CallerPrincipal caller) {
  auto thread = methods::require_str_param(params, "threadId");
  std::optional<RpcError> refused;
  if (!thread) {
    refused = std::move(thread.error());
  } else {
    auto refusing = refuse_unknown_thread(state, caller, std::string(*thread));
    refused = co_await std::move(refusing);
  }
  if (refused) {
    auto failing = streams::send_final_error(std::move(sink), std::move(*refused));
    co_await std::move(failing);
    co_return;
  }
  const std::string thread_id(*thread);
  const TerminalClient client = terminal_client_of(caller);
  const Json* named = methods::find_param(params, "terminalId");
  const std::string terminal_id =
      named && named->is_string() ? named->get<std::string>() : std::string(kDefaultTerminalId);
  const TerminalManager manager = state->terminals;

  // Subscribed before the snapshot is taken, so nothing published after it is missed.
  TerminalChannel::Receiver receiver = manager.events->subscribe();
  std::optional<TerminalSessionSnapshot> snapshot = get_terminal_snapshot(manager, thread_id, terminal_id, client);
  const bool wants_start =
      !snapshot || (snapshot->status != "running" && methods::optional_bool_param(params, "restartIfNotRunning"));
  const Json* cwd = methods::find_param(params, "cwd");
  if (wants_start && cwd && cwd->is_string()) {
    TerminalOpenRequest request;
    request.thread_id = thread_id;
    request.terminal_id = terminal_id;
    request.cwd = cwd->get<std::string>();
    request.worktree_path = methods::to_owned_opt(methods::optional_str_param(params, "worktreePath"));
    request.size = read_terminal_size(params);
    request.env = read_env_param(params);
    request.client = client;
    std::optional<RpcError> failed;
    try {
      // A missing terminal is opened, never restarted: an open of the same terminal running beside this attach
      // (the drawer opens and attaches at once) must keep its shell, or what the user typed into it is lost.
      const bool restart = snapshot.has_value();
      auto job = [manager, restart, confine = project_confinement(state),
                  request = std::move(request)]() mutable -> std::expected<TerminalSessionSnapshot, RpcError> {
        if (auto confined = confine_terminal_start(manager, request, confine, restart); !confined)
          return std::unexpected(std::move(confined.error()));
        auto started = restart ? restart_terminal_session(manager, std::move(request))
                               : open_terminal_session(manager, std::move(request));
        if (!started) return std::unexpected(terminal_error_to_rpc_error(started.error()));
        return std::move(*started);
      };
      auto running = support::async::run_blocking(std::move(job));
      auto started = co_await std::move(running);
      if (started)
        snapshot = std::move(*started);
      else
        failed = std::move(started.error());
    } catch (const std::exception& e) {
      if (methods::is_task_stop(e)) throw;
      failed = methods::internal_rpc_error(std::current_exception());
    }
    if (failed) {
      auto failing = streams::send_final_error(std::move(sink), std::move(*failed));
      co_await std::move(failing);
      co_return;
    }
  }
  if (!snapshot) {
    const TerminalError missing = TerminalSessionLookup{thread_id, terminal_id};
    RpcError error = terminal_error_to_rpc_error(missing);
    auto failing = streams::send_final_error(std::move(sink), std::move(error));
    co_await std::move(failing);
    co_return;
  }

  AttachFilter attached(thread_id, terminal_id, *snapshot, client);
  Json first = Json::object();
  first["type"] = "snapshot";
  first["snapshot"] = terminal_record_value(*snapshot);
  if (!co_await streams::send_item(sink, std::move(first))) co_return;
  auto forwarding = forward_paced_items(receiver, sink, attached);
  co_await std::move(forwarding);
}

asio::awaitable<void> run_terminal_event_subscription(std::shared_ptr<AppState> state, streams::StreamSink sink,
                                                      methods::CallerPrincipal caller) {
  TerminalChannel::Receiver receiver = state->terminals.events->subscribe();
  const TerminalClient client = terminal_client_of(caller);
  auto reaches = [&client](const TerminalItem& item) { return terminal_reachable(item.client(), client); };
  auto forwarding = forward_items(receiver, sink, reaches);
  co_await std::move(forwarding);
}

asio::awaitable<void> run_terminal_metadata_subscription(std::shared_ptr<AppState> state, streams::StreamSink sink,
                                                         methods::CallerPrincipal caller) {
  TerminalChannel::Receiver receiver = state->terminals.metadata->subscribe();
  const TerminalClient client = terminal_client_of(caller);
  Json terminals = Json::array();
  for (const TerminalSummary& summary : list_terminal_metadata(state->terminals, client))
    terminals.push_back(terminal_record_value(summary));
  Json first = Json::object();
  first["type"] = "snapshot";
  first["terminals"] = std::move(terminals);
  if (!co_await streams::send_item(sink, std::move(first))) co_return;
  auto reaches = [&client](const TerminalItem& item) { return terminal_reachable(item.client(), client); };
  auto forwarding = forward_items(receiver, sink, reaches);
  co_await std::move(forwarding);
}

}  // namespace kavri::server::terminal
