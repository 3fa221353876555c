/*
 * Answers HTTP requests from a route table that the constructor unpacks once. Table rows become
 * routes_, and rows with the same pattern share one entry of paths_ holding their indexes and a
 * ready-made allow value. Lookups go through match, which finds the path first; the method is
 * compared afterwards, which is what separates a 404 from a 405. For a request whose body is still
 * unread, body_limit and refuse_on_head can be asked beforehand; handle then does the routing and
 * adds the cross-origin headers. After construction the tables don't change, so pointers into
 * paths_ hold for the router's lifetime.
 */
#include "kavri/net/http/router.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "kavri/support/ascii.hpp"
#include "kavri/support/percent.hpp"

namespace kavri::net::http {

namespace {

// Asks for '+' to stay literal: plus for space is a convention of form and query data, not of
// paths.
std::string percent_decode_path(std::string_view text) {
  return support::percent_decode(text, support::PlusSign::literal);
}

// "/a/b" -> {"a", "b"}; "/a/" -> {"a", ""}; a path without the leading '/' has no segments at all.
std::optional<std::vector<std::string_view>> split_path(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  // The parts are views into the caller's text, which must outlive them.
  std::vector<std::string_view> parts;
  while (true) {
    const auto slash = path.find('/');
    // With no slash left, substr(0, npos) takes the whole rest. After a trailing slash that rest
    // is empty, so "/" gives one empty part rather than none.
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Erases the name in whatever case it was written before appending, so exactly one value remains.
void set_header(HttpResponse& response, std::string_view name, std::string_view value) {
  std::erase_if(response.headers, [&](const auto& header) { return support::iequals_ascii(header.first, name); });
  response.headers.emplace_back(name, value);
}

bool has_header(const HttpResponse& response, std::string_view name) {
  for (const auto& header : response.headers)
    if (support::iequals_ascii(header.first, name)) return true;
  return false;
}

// The origin header replaces a handler's own, while vary is added as a further line, so that what
// the handler says its answer varies on is kept.
void add_cross_origin(HttpResponse& response) {
  set_header(response, "access-control-allow-origin", "*");
  response.headers.emplace_back("vary", std::string(kVary));
}

}  // namespace

Router::Router(std::shared_ptr<server::AppState> state, const std::function<RouteHandler(std::string_view)>& resolve,
               const std::function<HeadCheck(std::string_view)>& resolve_check)
    : state_(std::move(state)) {
  for (const RouteSpec& spec : kRouteTable) {
    // The handler is looked up here, once per table row, and not per request.
    Route route{std::string(spec.method), {}, resolve(spec.handler), spec.body_limit, {}};
    // An empty resolve_check must not be called, as std::function would throw; head_check then
    // stays empty and refuse_on_head skips it.
    if (!spec.head_check.empty() && resolve_check) route.head_check = resolve_check(spec.head_check);
    const auto parts = split_path(spec.pattern);
    for (const std::string_view part : *parts) {
      const bool parameter = part.starts_with('{') && part.ends_with('}');
      route.segments.push_back({std::string(parameter ? part.substr(1, part.size() - 2) : part), parameter});
    }
    const std::size_t index = routes_.size();
    auto same_pattern = [&](const PathRoutes& path) {
      // Parameter names count too: "/x/{a}" and "/x/{b}" would become two entries, and match would
      // stop at the first. Methods of one path must therefore spell its pattern identically.
      return std::ranges::equal(path.segments, route.segments, [](const Segment& a, const Segment& b) {
        return a.text == b.text && a.parameter == b.parameter;
      });
    };
    auto path = std::ranges::find_if(paths_, same_pattern);
    if (path == paths_.end()) {
      paths_.push_back({route.segments, {}, {}});
      path = std::prev(paths_.end());
    }
    path->routes.push_back(index);
    if (!path->allow.empty()) path->allow += ',';
    // For /mcp this grows from "POST" to "POST,GET,HEAD" to "POST,GET,HEAD,DELETE".
    path->allow += route.method == "GET" ? "GET,HEAD" : route.method;
    routes_.push_back(std::move(route));
  }
}

// Tries paths_ in registration order and returns the first fit, so a literal path that a parameter
// could also take must be registered earlier. Passing null for params skips the decoding.
const Router::PathRoutes* Router::match(std::string_view path_text, std::map<std::string, std::string>* params) const {
  const auto parts = split_path(path_text);
  if (!parts) return nullptr;
  for (const PathRoutes& candidate : paths_) {
    if (parts->size() != candidate.segments.size()) continue;
    // A failed candidate may leave captures behind: "/api/assets/abc/" stores token before the
    // empty last part rules the pattern out.
    if (params) params->clear();
    bool match = true;
    for (std::size_t i = 0; i < parts->size() && match; ++i) {
      const Segment& segment = candidate.segments[i];
      const std::string_view part = (*parts)[i];
      if (segment.parameter) {
        match = !part.empty();
        // Decoding comes after splitting, so "c%2Fd" remains one segment and yields "c/d". Literal
        // segments are compared undecoded.
        if (match && params) (*params)[segment.text] = percent_decode_path(part);
      } else {
        match = part == segment.text;
      }
    }
    if (match) return &candidate;
  }
  return nullptr;
}

// HEAD falls back to the GET route as in route(): HEAD /mcp passes over the POST row and gets
// kNoBody, not kAgentBodyMax.
std::size_t Router::body_limit(std::string_view method, std::string_view path_text) const {
  const PathRoutes* path = match(path_text, nullptr);
  if (!path || method == "OPTIONS") return kNoBody;
  for (const std::size_t index : path->routes) {
    const Route& route = routes_[index];
    if (route.method == method || (method == "HEAD" && route.method == "GET")) return route.body_limit;
  }
  return kNoBody;
}

// Nothing is also returned for an unknown path or method; handle gives those their 404 or 405
// later.
std::optional<RouteResult> Router::refuse_on_head(const HttpRequest& head) const {
  const PathRoutes* path = match(head.path, nullptr);
  if (!path) return std::nullopt;
  for (const std::size_t index : path->routes) {
    const Route& route = routes_[index];
    if (route.method != head.method) continue;
    if (!route.head_check) return std::nullopt;
    std::optional<HttpResponse> refusal = route.head_check(*state_, head);
    if (!refusal) return std::nullopt;
    RouteResult result{std::move(*refusal), std::nullopt};
    add_cross_origin(result.response);
    return result;
  }
  return std::nullopt;
}

RouteResult Router::route(HttpRequest& request, const PathRoutes** matched, bool* not_allowed) const {
  RouteResult result;
  std::map<std::string, std::string> params;
  // The match is handed out even for OPTIONS, because handle needs the path's allow value for the
  // preflight answer.
  const PathRoutes* path = match(request.path, &params);
  *matched = path;
  if (request.method == "OPTIONS") return result;  // answered by the cross-origin layer
  if (!path) {
    result.response.status = 404;
    return result;
  }
  for (const std::size_t index : path->routes) {
    const Route& route = routes_[index];
    if (route.method != request.method && !(request.method == "HEAD" && route.method == "GET")) continue;
    request.path_params = std::move(params);
    result = route.handler(*state_, request);
    // Only a flag is set; the body stays in the response so that its length is still known.
    if (request.method == "HEAD") result.omit_body = true;
    return result;
  }
  result.response.status = 405;
  *not_allowed = true;
  return result;
}

RouteResult Router::handle(HttpRequest request) const {
  const PathRoutes* path = nullptr;
  bool not_allowed = false;
  // route changes nothing in the request but path_params, so the method can still be read below.
  RouteResult result = route(request, &path, &not_allowed);
  HttpResponse& response = result.response;
  if (request.method == "OPTIONS") {
    // A preflight, or any other OPTIONS: answered here and never passed on.
    response = HttpResponse{};
    response.status = 200;
    response.headers = {{"access-control-allow-origin", "*"},
                        {"access-control-allow-methods", std::string(kAllowMethods)},
                        {"access-control-allow-headers", std::string(kAllowHeaders)},
                        {"vary", std::string(kVary)}};
    if (path) response.headers.emplace_back("allow", path->allow);
    return result;
  }
  // not_allowed is raised only after a pattern matched, so path is not null here.
  if (not_allowed && !has_header(response, "allow")) response.headers.emplace_back("allow", path->allow);
  add_cross_origin(response);
  return result;
}

RouteResult route_ws_upgrade(server::AppState& state, const HttpRequest& request) {
  WsUpgradeDecision decision = handle_ws_upgrade(state, request);
  if (auto* refusal = std::get_if<HttpResponse>(&decision)) return RouteResult{std::move(*refusal), std::nullopt};
  RouteResult result;
  result.response.status = 101;
  result.upgrade = std::move(std::get<WsAccept>(decision));
  return result;
}

}  // namespace kavri::net::http
