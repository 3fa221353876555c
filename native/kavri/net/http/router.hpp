// The server's HTTP surface: a fixed table of routes, path parameters, the 404 fallback, the 405 answers
// with `allow`, HEAD served by GET routes, and one cross-origin layer around all of it. Independent of the
// HTTP library: the listener (http/server.hpp) turns wire requests into `HttpRequest`s and back.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/net/ws/upgrade.hpp"
#include "kavri/server/routes/http_request.hpp"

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
};

using RouteHandler = std::function<RouteResult(server::AppState&, const HttpRequest&)>;

struct RouteSpec {
  std::string_view method;
  std::string_view pattern;  // literal segments and `{name}` parameters
  std::string_view handler;  // the handler's name, resolved when the router is built
};

// In registration order: `/mcp` is the only path with several methods.
inline constexpr std::array<RouteSpec, 19> kRouteTable = {{
    {"GET", "/ws", "handle_ws_upgrade"},
    {"POST", "/mcp", "handle_mcp_post"},
    {"GET", "/mcp", "handle_mcp_get"},
    {"DELETE", "/mcp", "handle_mcp_delete"},
    {"GET", "/api/auth/session", "handle_auth_session"},
    {"POST", "/oauth/token", "handle_token_exchange"},
    {"POST", "/api/auth/pairing-token", "handle_create_pairing_token"},
    {"GET", "/api/auth/pairing-links", "handle_list_pairing_links"},
    {"POST", "/api/auth/pairing-links/revoke", "handle_revoke_pairing_link"},
    {"GET", "/api/auth/clients", "handle_list_clients"},
    {"POST", "/api/auth/clients/revoke", "handle_revoke_client"},
    {"POST", "/api/auth/clients/revoke-others", "handle_revoke_other_clients"},
    {"GET", "/api/assets/{token}", "handle_get_asset"},
    {"GET", "/api/assets/{token}/{name}", "handle_get_named_asset"},
    {"GET", "/api/orchestration/shell", "handle_shell_snapshot"},
    {"GET", "/api/orchestration/threads/{thread_id}", "handle_thread_snapshot"},
    {"GET", "/qlix/oauth/callback", "handle_qlix_oauth_callback"},
    {"POST", "/api/auth/websocket-ticket", "handle_issue_ws_ticket"},
    {"GET", "/.well-known/kavricode/environment", "handle_environment_descriptor"},
}};

inline constexpr std::string_view kAllowMethods = "GET,POST,DELETE,OPTIONS";
inline constexpr std::string_view kAllowHeaders = "authorization,content-type,b3,traceparent,dpop,mcp-session-id";
inline constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

class Router {
 public:
  // `resolve` gives the handler for each name of the table (tests pass their own).
  Router(std::shared_ptr<server::AppState> state, const std::function<RouteHandler(std::string_view)>& resolve);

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
  };
  struct PathRoutes {
    std::vector<Segment> segments;
    std::vector<std::size_t> routes;  // indexes into routes_, registration order
    std::string allow;                // "POST,GET,HEAD,DELETE"
  };

  RouteResult route(HttpRequest& request, const PathRoutes** matched, bool* not_allowed) const;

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

}  // namespace kavri::net::http
