// The three handlers of `/mcp`. Only agents' own credentials pass; the server's token and client session
// tokens do not. A POST is checked and parsed at once; its messages then run one after the other, and the
// tool calls among them wait for the preview host.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/server/mcp/registry.hpp"
#include "kavri/server/routes/http_request.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::support::process {
class TimerSource;
}

namespace kavri::server {
struct AppState;
}

namespace kavri::server::automation {
class AutomationBroker;
}

namespace kavri::server::mcp {

// A POST that passed its checks: the caller and its messages in body order.
struct McpBatch {
  McpCredential caller;
  std::vector<support::Json> messages;
};

// The 401 for a request whose credential is no agent's, or nothing: decided from the headers alone, so
// that a stranger's POST is refused before its body is read.
std::optional<routes::HttpResponse> refuse_unknown_mcp_caller(McpRegistry& registry, const auth::Headers& headers);

// The credential check, then the body's parse: the whole answer when either refuses (401, or 400 with the
// -32700 envelope), else the batch to run.
std::variant<routes::HttpResponse, McpBatch> begin_mcp_post(McpRegistry& registry, const auth::Headers& headers,
                                                            std::string_view body);

// Runs the batch's messages in order: 202 with nothing when none is answered, the one response itself, or
// an array of the responses in message order.
support::async::Awaitable<routes::HttpResponse> run_mcp_batch(std::shared_ptr<automation::AutomationBroker> broker,
                                                              McpBatch batch,
                                                              const support::process::TimerSource* timers = nullptr);

// The answer to a batch's responses, as run_mcp_batch gives it.
routes::HttpResponse mcp_batch_answer(std::vector<support::Json> responses);

// Both steps of a POST.
support::async::Awaitable<routes::HttpResponse> handle_mcp_post(AppState& state, auth::Headers headers,
                                                                std::string body);
// 405 for a valid credential: the endpoint offers no event stream.
routes::HttpResponse handle_mcp_get(AppState& state, const auth::Headers& headers);
// 202 for a valid credential; it ends nothing, the credential keeps working.
routes::HttpResponse handle_mcp_delete(AppState& state, const auth::Headers& headers);

}  // namespace kavri::server::mcp
