/*
 * Exercises the URL and form helpers on plain strings, and the sender against a small HTTP server
 * on loopback that keeps the raw text of each request. A request test sets the reply, sends, then
 * compares either the returned JSON or error text, or what `last()` shows was on the wire.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "kavri/desktop/ssh/tunnel_requests.hpp"
#include "kavri/support/testing/loopback_server.hpp"

namespace kavri::desktop::ssh {
namespace {

using support::Json;

// The upper-case, shortened and long IPv6 spellings pass because the host is compared after
// parsing has normalised it. User information, path, query and fragment play no part.
TEST(TunnelBaseUrl, OnlyLoopbackHostsPass) {
  for (const char* ok : {"http://localhost:4000", "http://LOCALHOST:4000", "http://127.1:4000", "http://[::1]:4000",
                         "http://[0:0:0:0:0:0:0:1]:4000", "https://localhost", "http://u:p@127.0.0.1:4000/x/y?z=1#f"})
    EXPECT_TRUE(require_loopback_base_url(ok)) << ok;
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {"http://127.0.0.2:4000", "SSH desktop bridge only supports loopback forwarded URLs."},
      {"http://0.0.0.0:4000", "SSH desktop bridge only supports loopback forwarded URLs."},
      {"http://localhost.:4000", "SSH desktop bridge only supports loopback forwarded URLs."},
      {"http://[::ffff:127.0.0.1]:4000", "SSH desktop bridge only supports loopback forwarded URLs."},
      {"localhost:4000", "SSH desktop bridge only supports loopback forwarded URLs."},
      {"127.0.0.1:4000", "relative URL without a base"},
      {"http://127.0.0.1:99999", "invalid port number"},
      {"http://", "empty host"},
      {"http://1.2.3.4.5", "invalid IPv4 address"},
  };
  for (const auto& c : cases) {
    auto url = require_loopback_base_url(c.input);
    ASSERT_FALSE(url) << c.input;
    EXPECT_EQ(url.error(), c.error) << c.input;
  }
}

TEST(TunnelBaseUrl, RoutesSitAtTheRootOfTheBase) {
  // The base carries everything a route must drop (path, query, fragment) and what it must keep
  // (user information, port); 127.1 comes out as 127.0.0.1.
  const auto base = *require_loopback_base_url("http://u:p@127.1:4000/x/y?z=1#frag");
  EXPECT_EQ(tunnel_route_url(base, TunnelRoute::descriptor), "http://u:p@127.0.0.1:4000/.well-known/kavricode/environment");
  EXPECT_EQ(tunnel_route_url(base, TunnelRoute::bearer_session), "http://u:p@127.0.0.1:4000/oauth/token");
  EXPECT_EQ(tunnel_route_url(base, TunnelRoute::session_state), "http://u:p@127.0.0.1:4000/api/auth/session");
  EXPECT_EQ(tunnel_route_url(base, TunnelRoute::websocket_ticket), "http://u:p@127.0.0.1:4000/api/auth/websocket-ticket");
}

TEST(TunnelBaseUrl, TheTokenExchangeForm) {
  // A literal "+" must become %2B, as a bare one stands for a space; "é" is two UTF-8 bytes and so
  // two escapes.
  EXPECT_EQ(bearer_session_form("a b/c+é"),
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange&subject_token=a+b%2Fc%2B%C3%A9"
            "&subject_token_type=urn%3Azq%3Aparams%3Aoauth%3Atoken-type%3Aenvironment-bootstrap"
            "&client_label=KavriCode+desktop+over+SSH");
  EXPECT_EQ(form_urlencode("!()*-._~AZaz09"), "!()*-._~AZaz09");
  EXPECT_EQ(form_urlencode(""), "");
}

// A stand-in remote server: records each request whole and answers with the set reply.
class RecordingRemote {
 public:
  explicit RecordingRemote(std::string reply) : reply_(std::move(reply)) {}
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  std::string last() {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? std::string() : requests_.back();
  }
  void set_reply(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }

 private:
  // Reads one request, records it and sends the current reply. `need` stays at `npos` until the
  // blank line has arrived, then holds the full length: a head ending at offset 100 with
  // Content-Length 5 gives 100 + 4 + 5 = 109. A closed or failed read ends the loop early, and
  // what came so far is still recorded.
  void handle(int fd) {
    std::string request;
    char buffer[65536];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || request.size() < need) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
      const auto head = request.find("\r\n\r\n");
      if (head != std::string::npos && need == std::string::npos) {
        std::size_t length = 0;
        // The match must lie before `head`, so the same words inside a body are not taken for the
        // header; 16 is the length of "Content-Length: ".
        if (auto at = request.find("Content-Length: "); at != std::string::npos && at < head)
          length = std::stoul(request.substr(at + 16));
        need = head + 4 + length;
      }
    }
    std::string reply;
    {
      // Recording happens before the reply goes out, so `last()` already holds the request when
      // the sender returns. The reply is copied so that the lock is not held while sending or
      // hanging.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      reply = reply_;
    }
    // Stays silent until the client closes the connection, which its timeout brings about.
    if (reply == "hang") {
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
      return;
    }
    support::testing::LoopbackServer::send_all(fd, reply);
  }

  std::mutex mutex_;
  std::string reply_;
  std::vector<std::string> requests_;
  // Declared last on purpose: the handler uses the mutex, reply and list, which must exist before
  // the server starts and outlive it.
  support::testing::LoopbackServer server_{[this](int fd) { handle(fd); }};
};

std::string ok_reply(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

TEST(TunnelRequests, WhatGoesOutAndWhatComesBack) {
  // The space after the closing brace shows that trailing whitespace still counts as exactly one
  // JSON value.
  RecordingRemote remote(ok_reply(R"({"access_token":"t","extra":[1,2]} )"));
  const auto base = *require_loopback_base_url(remote.base() + "/ignored?q=1");
  const std::chrono::milliseconds limit{5000};

  auto session = send_tunnel_request(base, TunnelRoute::bearer_session, "", limit);
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(*session, Json::parse(R"({"access_token":"t","extra":[1,2]})"));  // unchanged, unread
  std::string request = remote.last();
  EXPECT_TRUE(request.starts_with("POST /oauth/token HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_EQ(request.find("Authorization"), std::string::npos);
  // Starting the expected ending at the blank line pins the entire body, not just its tail.
  EXPECT_TRUE(request.ends_with("\r\n\r\ngrant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange&subject_token="
                                "&subject_token_type=urn%3Azq%3Aparams%3Aoauth%3Atoken-type%3Aenvironment-bootstrap"
                                "&client_label=KavriCode+desktop+over+SSH"))
      << request;

  ASSERT_TRUE(send_tunnel_request(base, TunnelRoute::session_state, "", limit));
  request = remote.last();
  EXPECT_TRUE(request.starts_with("GET /api/auth/session HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << request;  // empty token kept

  ASSERT_TRUE(send_tunnel_request(base, TunnelRoute::websocket_ticket, "tok", limit));
  request = remote.last();
  EXPECT_TRUE(request.starts_with("POST /api/auth/websocket-ticket HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nAuthorization: Bearer tok\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nContent-Length: 0\r\n"), std::string::npos);

  ASSERT_TRUE(send_tunnel_request(base, TunnelRoute::descriptor, "", limit));
  request = remote.last();
  EXPECT_TRUE(request.starts_with("GET /.well-known/kavricode/environment HTTP/1.1\r\n")) << request;
  EXPECT_EQ(request.find("Authorization"), std::string::npos);
}

TEST(TunnelRequests, Failures) {
  RecordingRemote remote("");
  const auto base = *require_loopback_base_url(remote.base());
  const std::chrono::milliseconds limit{5000};
  struct Case {
    std::string reply;
    std::string error_prefix;
  };
  // Covers error statuses with and without a length, a second JSON value, trailing text, non-JSON,
  // no body, and one byte over the limit. All replies with status 200 fail after their head has
  // arrived, hence "json: ".
  const Case cases[] = {
      {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", "http status: 401"},
      {"HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n", "http status: 503"},
      {ok_reply(R"({"a":1} {"b":2})"), "json: "},
      {ok_reply(R"({"a":1} x)"), "json: "},
      {ok_reply("not json"), "json: "},
      {ok_reply(""), "json: "},
      {ok_reply(std::string(kTunnelBodyLimit + 1, ' ')), "json: "},
  };
  for (const auto& c : cases) {
    remote.set_reply(c.reply);
    auto answer = send_tunnel_request(base, TunnelRoute::descriptor, "", limit);
    ASSERT_FALSE(answer) << c.error_prefix;
    EXPECT_TRUE(answer.error().starts_with(c.error_prefix)) << answer.error();
    // Status errors are compared whole; the JSON ones end in a detail text, so only their prefix
    // is fixed.
    if (c.error_prefix.starts_with("http")) {
      EXPECT_EQ(answer.error(), c.error_prefix);
    }
  }
  // A body of exactly the limit is still read.
  remote.set_reply(ok_reply("1" + std::string(kTunnelBodyLimit - 1, ' ')));
  // One digit plus limit - 1 spaces is 10485760 bytes, which passes because only a larger body is
  // refused.
  EXPECT_EQ(send_tunnel_request(base, TunnelRoute::descriptor, "", limit), Json(1));

  remote.set_reply("hang");
  auto slow = send_tunnel_request(base, TunnelRoute::descriptor, "", std::chrono::milliseconds(300));
  ASSERT_FALSE(slow);
  // No header came within the 300 ms, so the timeout is reported under its own text rather than as
  // a broken body.
  EXPECT_EQ(slow.error(), "timeout: global");

  // Relies on nothing listening on port 9. The connection fails before any head, so curl's own
  // message, naming the host, comes back without the "json: " prefix.
  const auto closed = *require_loopback_base_url("http://127.0.0.1:9");
  auto refused = send_tunnel_request(closed, TunnelRoute::descriptor, "", limit);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().starts_with("json: ")) << refused.error();
  EXPECT_NE(refused.error().find("127.0.0.1"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace kavri::desktop::ssh
