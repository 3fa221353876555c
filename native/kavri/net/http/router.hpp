// The server's HTTP surface: a fixed table of routes, path parameters, the 404 fallback, the 405 answers
// with `allow`, HEAD served by GET routes, and one cross-origin layer around all of it. Independent of the
// HTTP library: the listener (http/server.hpp) turns wire requests into `HttpRequest`s and back.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/net/ws/upgrade.hpp"
#include "kavri/server/routes/http_request.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::net::http {

using server::routes::HttpRequest;
using server::routes::HttpResponse;

// What routing gives back: the complete answer, and for an accepted socket upgrade the connection to start
// (the answer is then the 101 the handshake writes).
struct RouteResult {
  HttpResponse response;
  std::optional<WsAccept> upgrade;
  bool omit_body = false;  // a HEAD request: headers (with the body's length) only
  // A route whose answer waits on other tasks (agents' tool calls wait for the preview host) hands this
  // over instead of holding a blocking-pool thread: the listener awaits it on the connection's strand, and
  // its answer takes the place of `response`, whose headers (the cross-origin layer's) it keeps.
  std::function<support::async::Awaitable<HttpResponse>()> later{};
};

using RouteHandler = std::function<RouteResult(server::AppState&, const HttpRequest&)>;

// A route's check of a request's head, made before its body is read: the answer that refuses the request,
// or nothing to read the body and route it. Quick and never blocking: it runs on the connection's strand.
using HeadCheck = std::function<std::optional<HttpResponse>(server::AppState&, const HttpRequest&)>;

// Request bodies each route reads at most; the listener refuses larger ones (413) before reading them.
inline constexpr std::size_t kNoBody = 0;                        // the route reads no body
inline constexpr std::size_t kSmallBodyMax = 16 * 1024;          // the auth and pairing requests
inline constexpr std::size_t kAgentBodyMax = 2u * 1024 * 1024;   // agents' MCP calls

struct RouteSpec {
  std::string_view method;
  std::string_view pattern;  // literal segments and `{name}` parameters
  std::string_view handler;  // the handler's name, resolved when the router is built
  std::size_t body_limit = kNoBody;
  std::string_view head_check{};  // the name of its check of the head, if it has one
};

// In registration order: `/mcp` is the only path with several methods.
inline constexpr std::array<RouteSpec, 20> kRouteTable = {{
    {"GET", "/ws", "handle_ws_upgrade", kNoBody},
    // A stranger's body is not read: the agent's credential is checked from the head.
    {"POST", "/mcp", "handle_mcp_post", kAgentBodyMax, "check_mcp_credential"},
    {"GET", "/mcp", "handle_mcp_get", kNoBody},
    {"DELETE", "/mcp", "handle_mcp_delete", kNoBody},
    {"GET", "/api/auth/session", "handle_auth_session", kNoBody},
    {"POST", "/oauth/token", "handle_token_exchange", kSmallBodyMax},
    {"POST", "/api/auth/pairing-token", "handle_create_pairing_token", kSmallBodyMax},
    {"GET", "/api/auth/pairing-links", "handle_list_pairing_links", kNoBody},
    {"POST", "/api/auth/pairing-links/revoke", "handle_revoke_pairing_link", kSmallBodyMax},
    {"GET", "/api/auth/clients", "handle_list_clients", kNoBody},
    {"POST", "/api/auth/clients/revoke", "handle_revoke_client", kSmallBodyMax},
    {"POST", "/api/auth/clients/revoke-others", "handle_revoke_other_clients", kNoBody},
    {"GET", "/api/assets/{token}", "handle_get_asset", kNoBody},
    {"GET", "/api/assets/{token}/{name}", "handle_get_named_asset", kNoBody},
    {"GET", "/api/orchestration/shell", "handle_shell_snapshot", kNoBody},
    {"GET", "/api/orchestration/threads/{thread_id}", "handle_thread_snapshot", kNoBody},
    {"GET", "/qlix/oauth/callback", "handle_qlix_oauth_callback", kNoBody},
    {"GET", "/pair", "handle_pairing_link_page", kNoBody},
    {"POST", "/api/auth/websocket-ticket", "handle_issue_ws_ticket", kSmallBodyMax},
    {"GET", "/.well-known/kavricode/environment", "handle_environment_descriptor", kNoBody},
}};

inline constexpr std::string_view kAllowMethods = "GET,POST,DELETE,OPTIONS";
inline constexpr std::string_view kAllowHeaders = "authorization,content-type,b3,traceparent,dpop,mcp-session-id";
inline constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

class Router {
 public:
  // `resolve` gives the handler for each name of the table, `resolve_check` each head check (tests pass
  // their own; without it no route checks its head).
  Router(std::shared_ptr<server::AppState> state, const std::function<RouteHandler(std::string_view)>& resolve,
         const std::function<HeadCheck(std::string_view)>& resolve_check = {});

  // The body limit of the route that `method` and `path` reach; kNoBody when they reach no handler (404,
  // 405, a preflight): such requests are answered without reading their body.
  std::size_t body_limit(std::string_view method, std::string_view path) const;

  // For a request whose body is still unread: the answer, through the cross-origin layer, with which its
  // route's head check refuses it; nothing when the route has no check or the check lets it pass.
  std::optional<RouteResult> refuse_on_head(const HttpRequest& head) const;

  // Routes one request through the cross-origin layer. Never fails.
  RouteResult handle(HttpRequest request) const;

  const std::shared_ptr<server::AppState>& state() const { return state_; }

 private:
  struct Segment {
    std::string text;
    bool parameter = false;
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
    RouteHandler handler;
    std::size_t body_limit = kNoBody;
    HeadCheck head_check;
  };
  struct PathRoutes {
    std::vector<Segment> segments;
    std::vector<std::size_t> routes;  // indexes into routes_, registration order
    std::string allow;                // "POST,GET,HEAD,DELETE"
  };

  RouteResult route(HttpRequest& request, const PathRoutes** matched, bool* not_allowed) const;
  // The path's routes and their parameters, or nothing.
  const PathRoutes* match(std::string_view path, std::map<std::string, std::string>* params) const;

  std::shared_ptr<server::AppState> state_;
  std::vector<Route> routes_;
  std::vector<PathRoutes> paths_;
};

// GET /ws as a route: a refusal, or 101 with the accepted upgrade.
RouteResult route_ws_upgrade(server::AppState& state, const HttpRequest& request);

// The router over the real handlers of the table.
std::shared_ptr<const Router> build_router(std::shared_ptr<server::AppState> state);

// The real handler of a table name (routes without a subsystem behind them yet answer 404).
RouteHandler resolve_route_handler(std::string_view name);
// The real head check of a table name.
HeadCheck resolve_head_check(std::string_view name);

}  // namespace kavri::net::http
