#include "kavri/server/preview/preview_streams.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/server/automation/automation_owner.hpp"
#include "kavri/server/automation/broker.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/preview/preview_methods.hpp"
#include "kavri/server/preview/preview_store.hpp"
#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/unicode.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::preview {

namespace asio = boost::asio;
using support::Json;

asio::awaitable<void> run_preview_events_stream(std::shared_ptr<AppState> state, streams::StreamSink sink) {
  PreviewEvents::Receiver receiver = state->previews->subscribe();
  state.reset();
  for (;;) {
    RecvResult<PreviewEvent> got = co_await async_recv<PreviewEvent>(receiver);
    if (std::holds_alternative<Closed>(got)) co_return;
    if (std::holds_alternative<Lagged>(got)) continue;  // a late subscriber lists again on its own
    Json item = *std::get<PreviewEvent>(got);
    if (!co_await streams::send_item(sink, std::move(item))) co_return;
  }
}

namespace {

constexpr std::string_view kHostRefusedMessage = "Only the desktop application's own window can host browser previews.";

std::string trimmed_string(const Json& params, std::string_view name) {
  if (!params.is_object()) return {};
  auto it = params.find(std::string(name));
  if (it == params.end() || !it->is_string()) return {};
  return std::string(support::trim_unicode_white_space(it->get_ref<const std::string&>()));
}

std::optional<std::vector<std::string>> supported_operations(const Json& params) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find("supportedOperations");
  if (it == params.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const Json& element : *it)
    if (element.is_string()) names.push_back(element.get<std::string>());
  return names;
}

}  // namespace

asio::awaitable<void> run_preview_automation_connect(std::shared_ptr<AppState> state, methods::CallerPrincipal caller,
                                                     Json params, streams::StreamSink sink) {
  std::string client_id = trimmed_string(params, "clientId");
  std::string environment_id = trimmed_string(params, "environmentId");
  if (client_id.empty() || environment_id.empty()) {
    auto failing = streams::send_final_error(
        std::move(sink), RpcError{RpcErrorCode::invalid_params, "clientId and environmentId are required", std::nullopt});
    co_await std::move(failing);
    co_return;
  }
  // Agents' typed text and page contents travel through the host: only the owner's own connections (the
  // desktop's window, or the desktop that reached this machine over SSH) may become one, never a client
  // paired by a link, whatever its scopes. Refused as the credential's authorization, so such a client asks
  // again only with another session, not in a loop.
  if (!methods::called_by_owner(caller)) {
    auto failing = streams::send_final_error(
        std::move(sink), RpcError{RpcErrorCode::unauthorized, std::string(kHostRefusedMessage), std::nullopt});
    co_await std::move(failing);
    co_return;
  }
  std::shared_ptr<automation::AutomationBroker> broker = state->automation;
  state.reset();
  auto registered = broker->register_host(std::move(client_id), std::move(environment_id),
                                          supported_operations(params), automation::automation_owner_of(caller.get()));
  if (!registered) {
    auto failing = streams::send_final_error(
        std::move(sink), RpcError{RpcErrorCode::forbidden, std::move(registered.error().message), std::nullopt});
    co_await std::move(failing);
    co_return;
  }
  // Letting go of the registration (the stream ended or was stopped) unregisters the host.
  std::unique_ptr<automation::PreviewHostRegistration> registration = std::move(*registered);
  for (;;) {
    std::optional<Json> item = co_await registration->items().recv();
    if (!item) co_return;  // replaced by a newer connection of the same client
    if (!co_await streams::send_item(sink, std::move(*item))) co_return;
  }
}

void add_preview_hooks(methods::MethodHooks& hooks) { hooks.preview_method = &handle_preview_method; }

void add_preview_stream_hook(streams::StreamHooks& hooks) {
  hooks.preview_stream = [](std::shared_ptr<AppState> state, methods::CallerPrincipal caller, std::string method,
                            Json params, streams::StreamSink sink) -> asio::awaitable<void> {
    // Named locals: g++ 12 mishandles temporaries inside co_await expressions.
    if (method == "subscribePreviewEvents") {
      auto running = run_preview_events_stream(std::move(state), std::move(sink));
      co_await std::move(running);
    } else if (method == "previewAutomation.connect") {
      auto running =
          run_preview_automation_connect(std::move(state), std::move(caller), std::move(params), std::move(sink));
      co_await std::move(running);
    } else {
      auto failing = streams::send_final_error(std::move(sink), RpcError::unknown_method(method));
      co_await std::move(failing);
    }
  };
}

}  // namespace kavri::server::preview
