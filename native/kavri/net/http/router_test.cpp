/*
 * Drives a Router built on the real route table but with recording handlers in place of the real
 * ones. Requests enter through handle, so the checks see the final answer, cross-origin headers
 * included. The fixture's seen_ list tells whether a handler ran and what it was given, while the
 * echoed handler name in the body ties the answer to that handler. Together the tests cover
 * preflights, 404, 405, parameter decoding and HEAD.
 */
#include "kavri/net/http/router.hpp"

#include <gtest/gtest.h>

#include "kavri/server/app/app_state.hpp"

namespace kavri::net::http {
namespace {

// One handler call, copied out of the request, since the request is gone once handle returns.
struct Seen {
  std::string handler;
  std::string method;
  std::map<std::string, std::string> params;
};

// A router whose every handler records its name and answers 200 with a body and a `vary` of its own.
class RouterTest : public ::testing::Test {
 protected:
  // No resolve_check is passed, so head checks play no part in these tests. The handlers capture
  // the fixture itself and write to its seen_ list.
  RouterTest()
      : router_(std::make_shared<server::AppState>(), [this](std::string_view name) -> RouteHandler {
          // The name is copied into a string because the handler is kept and called long after the
          // resolver's view was passed in.
          return [this, name = std::string(name)](server::AppState&, const HttpRequest& request) {
            seen_.push_back({name, request.method, request.path_params});
            RouteResult result;
            result.response.status = 200;
            result.response.content_type = "text/plain";
            result.response.body = "from " + name;
            // A vary of the handler's own lets the HEAD test tell appending from replacing.
            result.response.headers = {{"vary", "accept-encoding"}};
            return result;
          };
        }) {}

  RouteResult call(std::string method, std::string path) {
    HttpRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    return router_.handle(std::move(request));
  }

  // Collects the values in header order and keeps duplicates, so comparing with a one-element
  // vector also proves that the header was sent once. Names are compared case-sensitively, so the
  // router's lowercase spelling is checked as well.
  static std::vector<std::string> values(const RouteResult& result, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [key, value] : result.response.headers)
      if (key == name) out.push_back(value);
    return out;
  }

  std::vector<Seen> seen_;
  Router router_;
};

TEST_F(RouterTest, OptionsIsAPreflightEverywhereWithAllowOnlyOnKnownPaths) {
  // A known path with one method, an unknown path, and a path with several methods.
  for (const auto* path : {"/api/auth/session", "/nowhere", "/mcp"}) {
    SCOPED_TRACE(path);
    const auto result = call("OPTIONS", path);
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.body, "");
    EXPECT_EQ(values(result, "access-control-allow-origin"), std::vector<std::string>{"*"});
    EXPECT_EQ(values(result, "access-control-allow-methods"), std::vector<std::string>{"GET,POST,DELETE,OPTIONS"});
    EXPECT_EQ(values(result, "access-control-allow-headers"),
              std::vector<std::string>{"authorization,content-type,b3,traceparent,dpop,mcp-session-id"});
    EXPECT_EQ(values(result, "vary"),
              std::vector<std::string>{"origin, access-control-request-method, access-control-request-headers"});
  }
  // HEAD is listed though the table has no HEAD row, because the router adds it beside GET.
  EXPECT_EQ(values(call("OPTIONS", "/api/auth/session"), "allow"), std::vector<std::string>{"GET,HEAD"});
  EXPECT_EQ(values(call("OPTIONS", "/mcp"), "allow"), std::vector<std::string>{"POST,GET,HEAD,DELETE"});
  EXPECT_TRUE(values(call("OPTIONS", "/nowhere"), "allow").empty());
  // No handler may run for OPTIONS, not even on a known path.
  EXPECT_TRUE(seen_.empty());
}

TEST_F(RouterTest, UnknownPathsAnswer404WithTheCrossOriginHeaders) {
  // Near misses of the table. "/" splits into one empty segment, "/api/assets/" leaves the token
  // empty and "/api/assets/abc/" the name, and a parameter never takes an empty part. Doubled
  // slashes add an empty segment that no literal equals, "/API" shows that case matters, and a
  // path without its leading slash has no segments to match.
  const char* misses[] = {"/",
                          "/api/assets/abc/",
                          "/api/assets/abc/def/ghi",
                          "/api/assets/",
                          "/api/orchestration/threads",
                          "/api/orchestration/snapshot",
                          "/api/orchestration/dispatch",
                          "/api/observability/v1/traces",
                          "/.well-known/zq/environment",
                          "/API/auth/session",
                          "/api/auth/session/",
                          "//api/auth/session",
                          "/api//auth/session",
                          "api/auth/session"};
  for (const auto* path : misses) {
    SCOPED_TRACE(path);
    // The path is looked up before the method is compared, so a POST to an unknown path is a 404
    // too, not a 405.
    const auto result = call(std::string_view(path) == "/api/orchestration/dispatch" ? "POST" : "GET", path);
    EXPECT_EQ(result.response.status, 404);
    EXPECT_EQ(result.response.body, "");
    EXPECT_EQ(values(result, "access-control-allow-origin"), std::vector<std::string>{"*"});
    EXPECT_EQ(values(result, "vary"),
              std::vector<std::string>{"origin, access-control-request-method, access-control-request-headers"});
  }
  EXPECT_TRUE(seen_.empty());
}

// The paths here are known, so the answer must name what they do accept. HEAD on /oauth/token is
// refused because that path has no GET route to serve it, whereas paths with GET list HEAD as
// well.
TEST_F(RouterTest, WrongMethodsAnswer405WithTheMethodsOfThePath) {
  struct Case {
    const char* method;
    const char* path;
    const char* allow;
  } cases[] = {{"POST", "/ws", "GET,HEAD"},
               {"PUT", "/mcp", "POST,GET,HEAD,DELETE"},
               {"GET", "/api/auth/clients/revoke", "POST"},
               {"HEAD", "/oauth/token", "POST"},
               {"DELETE", "/api/orchestration/threads/t-1", "GET,HEAD"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto result = call(c.method, c.path);
    EXPECT_EQ(result.response.status, 405);
    EXPECT_EQ(result.response.body, "");
    // The order is that of registration, with HEAD directly after GET, so reordering the /mcp rows
    // of the table changes the expected text.
    EXPECT_EQ(values(result, "allow"), std::vector<std::string>{c.allow});
    EXPECT_EQ(values(result, "access-control-allow-origin"), std::vector<std::string>{"*"});
  }
  EXPECT_TRUE(seen_.empty());
}

// The three /mcp rows share one path entry, so they check that the method picks the handler. The
// encoded asset case checks that "%2F" does not split a segment: "/api/assets/a%20b/c%2Fd" has
// four parts and gives token "a b" and name "c/d".
TEST_F(RouterTest, HandlersGetTheirMethodsAndPathParameters) {
  struct Case {
    const char* method;
    const char* path;
    const char* handler;
    std::map<std::string, std::string> params;
  } cases[] = {
      {"POST", "/mcp", "handle_mcp_post", {}},
      {"GET", "/mcp", "handle_mcp_get", {}},
      {"DELETE", "/mcp", "handle_mcp_delete", {}},
      {"GET", "/ws", "handle_ws_upgrade", {}},
      {"GET", "/api/assets/abc", "handle_get_asset", {{"token", "abc"}}},
      {"GET", "/api/assets/abc/def", "handle_get_named_asset", {{"name", "def"}, {"token", "abc"}}},
      {"GET", "/api/assets/a%20b/c%2Fd", "handle_get_named_asset", {{"name", "c/d"}, {"token", "a b"}}},
      {"GET", "/api/orchestration/threads/t-1", "handle_thread_snapshot", {{"thread_id", "t-1"}}},
      {"POST", "/api/auth/websocket-ticket", "handle_issue_ws_ticket", {}},
      {"GET", "/.well-known/kavricode/environment", "handle_environment_descriptor", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // The cases share one fixture, so earlier calls must go before the count below means anything.
    seen_.clear();
    const auto result = call(c.method, c.path);
    // ASSERT rather than EXPECT: the next lines index seen_[0], which must exist.
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].handler, c.handler);
    EXPECT_EQ(seen_[0].params, c.params);
    EXPECT_EQ(result.response.body, std::string("from ") + c.handler);
    EXPECT_FALSE(result.omit_body);
  }
}

TEST_F(RouterTest, HeadRunsTheGetHandlerWithoutBodyAndVaryIsAppended) {
  const auto result = call("HEAD", "/.well-known/kavricode/environment");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].handler, "handle_environment_descriptor");
  // The handler sees the method as sent; the router does not rewrite it to GET.
  EXPECT_EQ(seen_[0].method, "HEAD");
  EXPECT_TRUE(result.omit_body);
  EXPECT_EQ(result.response.status, 200);
  EXPECT_EQ(result.response.content_type, "text/plain");
  // The body stays for its length; the listener leaves it out.
  EXPECT_EQ(result.response.body, "from handle_environment_descriptor");
  // Two separate values, the handler's first, since the cross-origin layer runs after the handler.
  EXPECT_EQ(values(result, "vary"),
            (std::vector<std::string>{"accept-encoding",
                                      "origin, access-control-request-method, access-control-request-headers"}));
  EXPECT_EQ(values(result, "access-control-allow-origin"), std::vector<std::string>{"*"});
}

}  // namespace
}  // namespace kavri::net::http
