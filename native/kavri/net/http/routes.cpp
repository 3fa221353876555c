// The real handlers behind the route table. Kept apart from the router so that tests of the router link
// without them.
#include <boost/asio/awaitable.hpp>
#include <utility>
#include <variant>

#include "kavri/net/http/router.hpp"
#include "kavri/net/http/server.hpp"
#include "kavri/net/ws/interface_connection.hpp"
#include "kavri/net/ws/native_connection.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/mcp/endpoint.hpp"
#include "kavri/server/methods/asset_urls.hpp"
#include "kavri/server/routes/auth_routes.hpp"
#include "kavri/server/routes/pairing_page.hpp"
#include "kavri/server/routes/qlix_oauth_callback.hpp"

namespace kavri::net::http {

namespace {

using PlainHandler = HttpResponse (*)(server::AppState&, const HttpRequest&);

// Adapts a handler that returns only a response. The result has no upgrade and no later step, so
// the response is the complete answer.
RouteHandler plain(PlainHandler handler) {
  return [handler](server::AppState& state, const HttpRequest& request) {
    return RouteResult{handler(state, request), std::nullopt};
  };
}

// A table name without a handler answers like an unknown path.
RouteResult not_built(server::AppState&, const HttpRequest&) {
  // The path itself is still in the table, so a wrong method on it gives 405 and OPTIONS still
  // lists its methods.
  RouteResult result;
  result.response.status = 404;
  return result;
}

// The credential and the body are checked here, on the blocking pool; the messages then run on the
// connection's strand, where a tool call waits for the preview host without holding a pool thread.
RouteResult mcp_post(server::AppState& state, const HttpRequest& request) {
  // Yields either a finished answer, which is returned at once, or a batch of messages still to be
  // run. state.runtime.mcp is dereferenced unchecked, so it must be set before requests arrive.
  auto begun = server::mcp::begin_mcp_post(*state.runtime.mcp, request.headers, request.body);
  RouteResult result;
  if (auto* answer = std::get_if<HttpResponse>(&begun)) {
    result.response = std::move(*answer);
    return result;
  }
  // The closure runs after this handler has returned, so it owns the batch and a copy of the
  // broker and refers to neither state nor request. It moves the batch out, hence mutable, and
  // must be called only once. The batch type must also be copyable, because std::function requires
  // that of what it stores.
  result.later = [broker = state.automation, batch = std::move(std::get<server::mcp::McpBatch>(begun))]() mutable {
    return server::mcp::run_mcp_batch(broker, std::move(batch));
  };
  // The response stays at its defaults here; the router still puts its cross-origin headers on it,
  // and those are what the later answer keeps.
  return result;
}

}  // namespace

// The names are tied to kRouteTable only by their text: a row whose name is not listed here still
// compiles and answers 404 when called. The router asks once per row while it is built, so the
// chain of comparisons costs nothing per request.
RouteHandler resolve_route_handler(std::string_view name) {
  namespace r = server::routes;
  // Already has the shape of a RouteHandler and may set an upgrade, so it is not wrapped in plain.
  if (name == "handle_ws_upgrade") return route_ws_upgrade;
  if (name == "handle_auth_session") return plain(r::handle_auth_session);
  if (name == "handle_token_exchange") return plain(r::handle_token_exchange);
  if (name == "handle_create_pairing_token") return plain(r::handle_create_pairing_token);
  if (name == "handle_list_pairing_links") return plain(r::handle_list_pairing_links);
  if (name == "handle_revoke_pairing_link") return plain(r::handle_revoke_pairing_link);
  if (name == "handle_list_clients") return plain(r::handle_list_clients);
  if (name == "handle_revoke_client") return plain(r::handle_revoke_client);
  if (name == "handle_revoke_other_clients") return plain(r::handle_revoke_other_clients);
  if (name == "handle_shell_snapshot") return plain(r::handle_shell_snapshot);
  if (name == "handle_thread_snapshot") return plain(r::handle_thread_snapshot);
  if (name == "handle_issue_ws_ticket") return plain(r::handle_issue_ws_ticket);
  if (name == "handle_environment_descriptor") return plain(r::handle_environment_descriptor);
  // Both asset routes serve the token; the name segment only labels the file for the browser.
  if (name == "handle_get_asset" || name == "handle_get_named_asset") return plain(server::methods::handle_get_asset);
  if (name == "handle_qlix_oauth_callback") return plain(r::handle_qlix_oauth_callback);
  if (name == "handle_pairing_link_page") return plain(r::handle_pairing_link_page);
  if (name == "handle_mcp_post") return mcp_post;
  // This handler and the DELETE one take the headers instead of the whole request, so a small
  // lambda adapts them.
  if (name == "handle_mcp_get") return [](server::AppState& state, const HttpRequest& request) {
    return RouteResult{server::mcp::handle_mcp_get(state, request.headers), std::nullopt};
  };
  if (name == "handle_mcp_delete") return [](server::AppState& state, const HttpRequest& request) {
    return RouteResult{server::mcp::handle_mcp_delete(state, request.headers), std::nullopt};
  };
  return not_built;
}

HeadCheck resolve_head_check(std::string_view name) {
  // Runs before the body is read, so it can judge by the headers alone; head.body holds nothing
  // useful yet.
  if (name == "check_mcp_credential") return [](server::AppState& state, const HttpRequest& head) {
    return server::mcp::refuse_unknown_mcp_caller(*state.runtime.mcp, head.headers);
  };
  // An empty HeadCheck, which the router treats as having no check.
  return {};
}

// The resolvers are used only during construction; what they return is stored in the routes. The
// router is handed out as const, so its holders can route but not change it.
std::shared_ptr<const Router> build_router(std::shared_ptr<server::AppState> state) {
  return std::make_shared<const Router>(std::move(state), resolve_route_handler, resolve_head_check);
}

// Pairs each kind of socket connection with the function that runs it. The lambdas capture
// nothing; the socket, state and principal arrive by value and are moved on to the connection's
// function.
WsLoops default_ws_loops() {
  return WsLoops{
      .native = [](std::shared_ptr<WsConnection> socket, std::shared_ptr<server::AppState> state,
                   server::auth::AuthPrincipal access) {
        return run_native_connection(std::move(socket), std::move(state), std::move(access));
      },
      .interface = [](std::shared_ptr<WsConnection> socket, std::shared_ptr<server::AppState> state,
                      server::auth::AuthPrincipal access) {
        return run_interface_connection(std::move(socket), std::move(state), std::move(access));
      },
  };
}

}  // namespace kavri::net::http
