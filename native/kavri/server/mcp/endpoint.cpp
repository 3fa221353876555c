/*
 * Answers POST, GET and DELETE on `/mcp`, each after the same credential check on the headers. A
 * POST passes through begin_mcp_post, which yields either a finished refusal or a batch;
 * run_mcp_batch feeds the messages to handle_mcp_request and mcp_batch_answer folds the collected
 * responses into one HTTP answer. The caller is resolved once and travels inside the batch.
 */
#include "kavri/server/mcp/endpoint.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/mcp/dispatch.hpp"
#include "kavri/server/mcp/http.hpp"
#include "kavri/server/mcp/jsonrpc.hpp"

namespace kavri::server::mcp {

namespace asio = boost::asio;
using routes::HttpResponse;
using support::Json;

namespace {

std::optional<McpCredential> check(McpRegistry& registry, const auth::Headers& headers) {
  return resolve_mcp_credential(registry, mcp_bearer_token(headers));
}

HttpResponse json_answer(int status, const Json& body) {
  return HttpResponse{status, "application/json", support::to_json_text(body), {}};
}

}  // namespace

std::optional<HttpResponse> refuse_unknown_mcp_caller(McpRegistry& registry, const auth::Headers& headers) {
  if (check(registry, headers)) return std::nullopt;
  return mcp_unauthorized_response();
}

std::variant<HttpResponse, McpBatch> begin_mcp_post(McpRegistry& registry, const auth::Headers& headers,
                                                    std::string_view body) {
  auto caller = check(registry, headers);
  if (!caller) return mcp_unauthorized_response();
  auto parsed = support::parse_json(body);
  // No id can be read from a body that does not parse, so the envelope carries null.
  if (!parsed) return json_answer(400, build_jsonrpc_error(nullptr, kJsonRpcParseError, "Parse error"));
  McpBatch batch{.caller = std::move(*caller), .messages = {}};
  // Any value other than an array, even a bare number, becomes a batch of one; `[]` becomes an
  // empty batch. The shape of each message is not checked here.
  if (parsed->is_array()) {
    batch.messages.reserve(parsed->size());
    for (Json& message : *parsed) batch.messages.push_back(std::move(message));
  } else {
    batch.messages.push_back(std::move(*parsed));
  }
  return batch;
}

HttpResponse mcp_batch_answer(std::vector<Json> responses) {
  if (responses.empty()) return HttpResponse{202, "", "", {}};
  // The count of responses decides the form, not the body's: an array of one request and two
  // notifications is answered with a bare object.
  if (responses.size() == 1) return json_answer(200, responses.front());
  Json all = Json::array();
  for (Json& response : responses) all.push_back(std::move(response));
  return json_answer(200, all);
}

asio::awaitable<HttpResponse> run_mcp_batch(std::shared_ptr<automation::AutomationBroker> broker, McpBatch batch,
                                            const support::process::TimerSource* timers) {
  std::vector<Json> responses;
  for (Json& message : batch.messages) {
    // The next message starts only after this one has finished, which keeps the responses in body
    // order without sorting.
    auto handling = handle_mcp_request(broker, batch.caller, std::move(message), timers);
    std::optional<Json> response = co_await std::move(handling);
    if (response) responses.push_back(std::move(*response));
  }
  co_return mcp_batch_answer(std::move(responses));
}

// Headers and body are taken by value so that they live in the coroutine's frame; state is a
// reference and must still be valid when the coroutine first runs.
asio::awaitable<HttpResponse> handle_mcp_post(AppState& state, auth::Headers headers, std::string body) {
  auto begun = begin_mcp_post(*state.runtime.mcp, headers, body);
  if (auto* answer = std::get_if<HttpResponse>(&begun)) co_return std::move(*answer);
  auto running = run_mcp_batch(state.automation, std::move(std::get<McpBatch>(begun)));
  co_return co_await std::move(running);
}

HttpResponse handle_mcp_get(AppState& state, const auth::Headers& headers) {
  // Checked first, so an unknown caller gets 401 and not the 405.
  if (!check(*state.runtime.mcp, headers)) return mcp_unauthorized_response();
  return HttpResponse{405, "", "", {}};
}

HttpResponse handle_mcp_delete(AppState& state, const auth::Headers& headers) {
  if (!check(*state.runtime.mcp, headers)) return mcp_unauthorized_response();
  return HttpResponse{202, "", "", {}};
}

}  // namespace kavri::server::mcp
