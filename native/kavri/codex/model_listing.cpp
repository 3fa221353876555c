/*
 * Starts a short-lived app-server, asks it for its models page by page and shuts it down again. A
 * background task empties the event channel while the requests run, since the listing has no use
 * for events. Failures to start, shake hands or fetch a page come back as display text in the
 * result.
 */
#include "kavri/codex/model_listing.hpp"

#include <boost/asio/this_coro.hpp>
#include <optional>
#include <utility>

#include "kavri/codex/app_server.hpp"
#include "kavri/support/async/task_async.hpp"

namespace kavri::codex {

namespace asio = boost::asio;
using support::Json;

namespace {

Json initialize_params(const std::string& version) {
  Json client_info = Json::object();
  client_info["name"] = "kavricode_desktop";
  client_info["title"] = "KavriCode Desktop";
  client_info["version"] = version;
  Json params = Json::object();
  params["clientInfo"] = std::move(client_info);
  params["capabilities"] = Json{{"experimentalApi", true}};
  return params;
}

// The handshake and the pages; the child is the caller's to shut down.
asio::awaitable<std::expected<std::vector<Json>, std::string>> page_through_models(const CodexClient& client,
                                                                                   const std::string& version) {
  // The handshake comes first: the answer to "initialize" is awaited, then "initialized" is sent,
  // and only then are models requested.
  auto initializing = send_codex_request(client, "initialize", initialize_params(version));
  auto initialized = co_await std::move(initializing);
  if (!initialized) co_return std::unexpected(codex_error_display(initialized.error()));
  auto notifying = send_codex_notification(client, "initialized", Json());
  auto notified = co_await std::move(notifying);
  if (!notified) co_return std::unexpected(codex_error_display(notified.error()));

  std::vector<Json> elements;
  std::optional<std::string> cursor;
  // The page limit ends the loop even if the server keeps returning cursors; what was gathered so
  // far is then returned as a success.
  for (std::size_t page = 0; page < kModelListPageLimit; ++page) {
    Json params = Json::object();
    params["includeHidden"] = false;
    if (cursor) params["cursor"] = *cursor;
    auto asking = send_codex_request(client, "model/list", std::move(params));
    auto answer = co_await std::move(asking);
    if (!answer) co_return std::unexpected(codex_error_display(answer.error()));
    // A page without a data array adds nothing, but its cursor is still followed.
    if (const Json* data = support::find_member(*answer, "data"); data && data->is_array())
      for (const Json& element : *data) elements.push_back(element);
    const Json* next = support::find_member(*answer, "nextCursor");
    // A missing, null or non-string cursor marks the last page.
    if (!next || !next->is_string()) break;
    cursor = next->get<std::string>();
  }
  co_return elements;
}

}  // namespace

// Receives and discards until the channel ends. Dropping the receiver instead would make sends
// fail and stop the readers, and answers arrive through one of them.
asio::awaitable<void> drain_codex_listing_events(CodexEventReceiver events) {
  for (;;) {
    auto receiving = events.recv();
    std::optional<CodexMessage> message = co_await std::move(receiving);
    if (!message) co_return;
  }
}

asio::awaitable<std::expected<std::vector<Json>, std::string>> list_codex_models(ModelListingRequest request) {
  auto executor = co_await asio::this_coro::executor;
  auto spawned = spawn_codex_app_server(executor, {request.program, request.cwd, {}, {}});
  if (!spawned) co_return std::unexpected(codex_error_display(spawned.error()));
  CodexClient client = std::move(*spawned);
  // Has to be set before the first request is sent.
  client.request_timeout = kModelListRequestTimeout;
  auto drain = support::async::TaskHandle::spawn(
      executor, [events = take_codex_events(client)]() mutable { return drain_codex_listing_events(std::move(events)); });

  std::expected<std::vector<Json>, std::string> result;
  try {
    auto paging = page_through_models(client, request.client_version);
    result = co_await std::move(paging);
  } catch (...) {
    // A stopped listing still ends its child before it goes.
    drain.stop();
    throw;
  }
  // Paging errors are values, so a failed listing also passes through this shut-down. The drain
  // keeps running until it is complete.
  auto stopping = shutdown_codex_client(client);
  co_await std::move(stopping);
  drain.stop();
  co_return result;
}

}  // namespace kavri::codex
