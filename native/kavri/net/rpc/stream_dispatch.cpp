/*
 * Turns a stream method name and its JSON params into a running coroutine that writes items to the
 * caller's sender. A constant table maps the name to a kind, and the kind decides where the body
 * comes from: a fixed runner, sometimes after its params are decoded, or a hook taken from the
 * server state or the built-in set. An unknown name gives no handle at all, while a fault found
 * once the name has matched is reported as an item on the stream. The sender is moved from step to
 * step, so whoever holds it last decides when the stream ends.
 */
#include <array>
#include <string_view>
#include <utility>

#include "kavri/net/rpc/dispatch.hpp"
#include "kavri/server/methods/streams/orchestration_streams.hpp"
#include "kavri/server/methods/streams/status_streams.hpp"
#include "kavri/server/methods/streams/stream_hooks.hpp"
#include "kavri/server/methods/streams/subscription_params.hpp"
#include "kavri/support/async/task_async.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::net {

namespace asio = boost::asio;
namespace streams = server::streams;
using support::async::TaskHandle;

namespace {

// Several names can share a kind. The three terminal names all map to `terminal`, and the method
// string handed on with the params is what lets the body tell them apart.
enum class StreamKind : unsigned char {
  shell,
  thread,
  lifecycle,
  background_policy,
  terminal,
  preview,
  telemetry,
  local_servers,
  git_action,
  server_update,
  integration,
};

struct StreamRow {
  std::string_view name;
  StreamKind kind;
};

// The size is spelled out, so a new row must raise it. With fewer than 14 initialisers the rest
// would be zero-filled rows with an empty name and kind `shell`, and an empty method name would
// then match one.
constexpr std::array<StreamRow, 14> kStreamRows = {{
    {"orchestration.subscribeShell", StreamKind::shell},
    {"orchestration.subscribeThread", StreamKind::thread},
    {"terminal.attach", StreamKind::terminal},
    {"subscribeTerminalEvents", StreamKind::terminal},
    {"subscribeTerminalMetadata", StreamKind::terminal},
    {"subscribePreviewEvents", StreamKind::preview},
    {"previewAutomation.connect", StreamKind::preview},
    {"subscribeResourceTelemetry", StreamKind::telemetry},
    {"subscribeDiscoveredLocalServers", StreamKind::local_servers},
    {"subscribeBackgroundPolicy", StreamKind::background_policy},
    {"subscribeServerLifecycle", StreamKind::lifecycle},
    {"git.runStackedAction", StreamKind::git_action},
    {"server.updateServerWithProgress", StreamKind::server_update},
    {"integration.subscribe", StreamKind::integration},
}};

// Exact, case-sensitive names; the length is compared before any byte.
const StreamRow* find_stream_row(std::string_view method) {
  for (const auto& row : kStreamRows)
    if (row.name.size() == method.size() && row.name == method) return &row;
  // A non-null result points into the constant table, so it stays valid for the life of the
  // program.
  return nullptr;
}

// The error task: one `invalid_params` item, then the stream ends; the caller still gets a handle.
TaskHandle spawn_stream_error_task(StreamItems::Sender items, std::string message, asio::any_io_executor executor) {
  // Without `mutable` the captures would be const inside the body, and std::move could not move
  // the sender out.
  return TaskHandle::spawn(std::move(executor),
                           [items = std::move(items), message = std::move(message)]() mutable -> asio::awaitable<void> {
                             co_await streams::send_stream_params_error(std::move(items), std::move(message));
                           });
}

// A stream whose body knows who opened it; an empty body sends the `unavailable` item and ends.
TaskHandle spawn_caller_stream(streams::CallerStreamBody body, std::shared_ptr<server::AppState> state,
                               server::methods::CallerPrincipal caller, std::string method, support::Json params,
                               StreamItems::Sender items, asio::any_io_executor executor) {
  return TaskHandle::spawn(std::move(executor), [body = std::move(body), state = std::move(state),
                                                 caller = std::move(caller), method = std::move(method),
                                                 params = std::move(params),
                                                 items = std::move(items)]() mutable -> asio::awaitable<void> {
    // An empty body cannot be called, so this goes through `run_stream_body` with an empty
    // `StreamBody`. Both hook types then report a missing body in the same way.
    if (!body) {
      auto failing =
          streams::run_stream_body({}, std::move(state), std::move(method), std::move(params), std::move(items));
      co_await std::move(failing);
      co_return;
    }
    auto running = body(std::move(state), std::move(caller), std::move(method), std::move(params), std::move(items));
    co_await std::move(running);
  });
}

// Returns the body by value, so the task owns its copy and the hooks need not live as long as the
// stream. Kinds not listed give an empty body.
streams::StreamBody hook_of(const streams::StreamHooks& hooks, StreamKind kind) {
  switch (kind) {
    case StreamKind::telemetry: return hooks.telemetry_stream;
    case StreamKind::local_servers: return hooks.local_server_stream;
    case StreamKind::server_update: return hooks.server_update_stream;
    case StreamKind::integration: return hooks.integration_stream;
    default: return {};
  }
}

// The body of a stream whose effect depends on who opened it.
streams::CallerStreamBody caller_hook_of(const streams::StreamHooks& hooks, StreamKind kind) {
  // `preview` is not listed although it also runs with a caller: the dispatcher reads that hook
  // directly.
  switch (kind) {
    case StreamKind::terminal: return hooks.terminal_stream;
    case StreamKind::git_action: return hooks.git_action_stream;
    default: return {};
  }
}

}  // namespace

std::optional<TaskHandle> dispatch_stream_method(std::shared_ptr<server::AppState> state, const std::string& method,
                                                 support::Json params, StreamItems::Sender items,
                                                 asio::any_io_executor executor,
                                                 server::methods::CallerPrincipal caller) {
  // From here on every path returns a handle, even for bad params; nullopt is kept for names
  // outside the table.
  const StreamRow* row = find_stream_row(method);
  if (!row) return std::nullopt;  // the sender, params and state go with this frame

  switch (row->kind) {
    case StreamKind::shell: {
      // Decoding happens before the spawn, so the runner only starts with valid input and a decode
      // error becomes the single item of an error task.
      auto input = streams::decode_subscribe_shell_input(params);
      if (!input) return spawn_stream_error_task(std::move(items), input.error().message(), std::move(executor));
      // The task holds the runtime alone, not the whole state. `state` must be non-null here and
      // in the thread case, while the hook-based kinds below also take a null one.
      return TaskHandle::spawn(std::move(executor), [runtime = state->runtime, input = std::move(*input),
                                                     items = std::move(items)]() mutable -> asio::awaitable<void> {
        co_await streams::run_shell_stream(std::move(runtime), std::move(input), std::move(items));
      });
    }
    case StreamKind::thread: {
      auto input = streams::decode_subscribe_thread_input(params);
      if (!input) return spawn_stream_error_task(std::move(items), input.error().message(), std::move(executor));
      return TaskHandle::spawn(std::move(executor), [runtime = state->runtime, input = std::move(*input),
                                                     items = std::move(items)]() mutable -> asio::awaitable<void> {
        co_await streams::run_thread_stream(std::move(runtime), std::move(input), std::move(items));
      });
    }
    case StreamKind::lifecycle:
      return TaskHandle::spawn(std::move(executor), [state = std::move(state),
                                                     items = std::move(items)]() mutable -> asio::awaitable<void> {
        co_await streams::run_server_lifecycle_stream(std::move(state), std::move(items));
      });
    case StreamKind::background_policy:
      // The params are dropped unread, so `null`, `{}` and `[1]` all start the same stream.
      return TaskHandle::spawn(std::move(executor), [items = std::move(items)]() mutable -> asio::awaitable<void> {
        co_await streams::run_background_policy_stream(std::move(items));
      });
    case StreamKind::preview:
      // The preview body comes from the built-in hooks whatever the state carries, so hooks set on
      // a state do not change it.
      return spawn_caller_stream(streams::built_in_stream_hooks()->preview_stream, std::move(state),
                                 std::move(caller), method, std::move(params), std::move(items), std::move(executor));
    case StreamKind::terminal:
    case StreamKind::git_action: {
      // Looked up in its own statement because the call below moves `state`, and C++ does not fix
      // the order in which arguments are evaluated.
      const auto hooks = state ? streams::stream_hooks_of(*state) : streams::built_in_stream_hooks();
      return spawn_caller_stream(caller_hook_of(*hooks, row->kind), std::move(state), std::move(caller), method,
                                 std::move(params), std::move(items), std::move(executor));
    }
    // Serves telemetry, local servers, the server update and integration. A new kind without a
    // case of its own also lands here, and until `hook_of` knows it the client gets the
    // `unavailable` item.
    default: {
      const auto hooks = state ? streams::stream_hooks_of(*state) : streams::built_in_stream_hooks();
      // The body is copied out before `state` may be reset, so dropping the state cannot take the
      // body with it.
      streams::StreamBody body = hook_of(*hooks, row->kind);
      // The self-update runs without the server state.
      if (row->kind == StreamKind::server_update) state.reset();
      // `method` is a reference to the caller's string, so the task captures a copy that outlives
      // this call.
      return TaskHandle::spawn(std::move(executor),
                               [body = std::move(body), state = std::move(state), method = method,
                                params = std::move(params), items = std::move(items)]() mutable -> asio::awaitable<void> {
                                 co_await streams::run_stream_body(std::move(body), std::move(state), std::move(method),
                                                                   std::move(params), std::move(items));
                               });
    }
  }
}

}  // namespace kavri::net
