/*
 * Drives the upgrade decision against a server state built in a temporary directory, without
 * opening a socket. Most requests start from one that passes the handshake checks, and the cases
 * then vary its query, headers or method. The decision is flattened to a short string, so an
 * accepted framing and a refusal compare in the same way. The table covers the version and token
 * rules; the other two tests issue real tickets to show when one is spent.
 */
#include "kavri/net/ws/upgrade.hpp"

#include <gtest/gtest.h>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::net {
namespace {

using server::routes::HttpRequest;
using server::routes::HttpResponse;

// Installed as the server token of the state, so a bearer token equal to it is accepted.
constexpr std::string_view kOwner = "owner-token-0123456789";

class UpgradeTest : public ::testing::Test {
 protected:
  UpgradeTest() {
    server::ServerIdentity identity;
    identity.state_dir = dir_.path();
    identity.server_token = std::string(kOwner);
    state_ = server::build_server_state(server::ServerRuntime{}, identity);
  }

  // Extra headers are appended and replace nothing, so a test that needs a different handshake
  // value has to edit the returned list.
  static HttpRequest request(std::string query, server::auth::Headers extra = {}) {
    HttpRequest r;
    r.method = "GET";
    r.path = "/ws";
    r.query = std::move(query);
    r.headers = {{"Host", "127.0.0.1"},
                 {"Connection", "keep-alive, Upgrade"},
                 {"Upgrade", "websocket"},
                 {"Sec-WebSocket-Version", "13"},
                 {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    r.headers.insert(r.headers.end(), extra.begin(), extra.end());
    return r;
  }

  // "101 native", "101 interface" or "<status> <body>".
  std::string outcome(const HttpRequest& r) {
    auto decision = handle_ws_upgrade(*state_, r);
    if (auto* accept = std::get_if<WsAccept>(&decision))
      return accept->framing == WsFraming::native ? "101 native" : "101 interface";
    // The variant has two alternatives, so whatever is not an accept is a refusal.
    const auto& refusal = std::get<HttpResponse>(decision);
    EXPECT_EQ(refusal.content_type, "text/plain; charset=utf-8");
    return std::to_string(refusal.status) + " " + refusal.body;
  }

  // Declared before `state_`, so the directory exists when the constructor body uses it and
  // outlasts the fixture's reference to the state.
  server::testing::TempDir dir_;
  std::shared_ptr<server::AppState> state_;
};

// The order shows in which answer wins: a token without a version stops at 426, while version 1
// without a token gets as far as 401. A header of "2" beats the query's 1, but "abc" or " 2" does
// not read as a number and leaves the query's 1 in force. "%2B1" is an encoded "+1", which the
// number parser takes, as it does "01".
TEST_F(UpgradeTest, TicketVersionAndTokenDecideInThatOrder) {
  // A std::string, because the rows join it to other strings with +.
  const std::string owner(kOwner);
  struct Case {
    const char* name;
    HttpRequest request;
    std::string expected;
  } cases[] = {
      {"header and query agree", request("protocol=1", {{"authorization", "Bearer " + owner}}), "101 native"},
      {"query token", request("protocol=1&token=" + owner), "101 native"},
      {"x-kavri-protocol alone", request("token=" + owner, {{"x-kavri-protocol", "1"}}), "101 native"},
      {"readable header wins", request("protocol=1&token=" + owner, {{"X-Kavri-Protocol", "2"}}),
       "426 protocol 1 required"},
      {"unreadable header ignored", request("protocol=1&token=" + owner, {{"x-kavri-protocol", "abc"}}),
       "101 native"},
      {"header with a blank ignored", request("protocol=1&token=" + owner, {{"x-kavri-protocol", " 2"}}),
       "101 native"},
      {"plus one", request("protocol=%2B1&token=" + owner), "101 native"},
      {"leading zero", request("protocol=01&token=" + owner), "101 native"},
      {"no version, valid token", request("token=" + owner), "426 protocol 1 required"},
      {"version 2", request("protocol=2&token=" + owner), "426 protocol 1 required"},
      {"version 1, no token", request("protocol=1"), "401 invalid token"},
      {"lower-case scheme falls back to the query",
       request("protocol=1&token=" + owner, {{"authorization", "bearer nope"}}), "101 native"},
      {"a failing header token does not fall back",
       request("protocol=1&token=" + owner, {{"authorization", "Bearer nope"}}), "401 invalid token"},
      {"wrong token", request("protocol=1&token=nope"), "401 invalid token"},
      {"protocol twice", request("protocol=1&protocol=1&token=" + owner),
       "400 Failed to deserialize query string: duplicate field `protocol`"},
      {"negative protocol", request("protocol=-1&token=" + owner),
       "400 Failed to deserialize query string: protocol: invalid digit in unsigned number"},
      {"empty ticket is a ticket", request("wsTicket=&protocol=1&token=" + owner), "401 invalid or expired ticket"},
      {"unknown ticket", request("wsTicket=abc"), "401 invalid or expired ticket"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the expectation itself is the same line for all
    // rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.request), c.expected);
  }
}

TEST_F(UpgradeTest, ATicketOpensTheInterfaceFramingOnceWithItsAccess) {
  // Goes through a pairing link to get a real session, whose id can then be followed from the
  // ticket into the accepted connection.
  const auto link = state_->auth->create_pairing_link(std::nullopt, std::nullopt, 3600);
  const auto session =
      std::get<server::auth::AuthSessionRecord>(state_->auth->exchange_pairing_credential(link.credential, {}, std::nullopt));
  const std::string ticket = state_->tickets.issue_ws_ticket(server::auth::SessionPrincipal{session});

  // Neither a wrong token nor protocol 2 matters beside a ticket.
  auto decision = handle_ws_upgrade(*state_, request("token=wrong&protocol=2&wsTicket=" + ticket));
  // Fatal on purpose: the std::get below would throw if the decision were a refusal.
  ASSERT_TRUE(std::holds_alternative<WsAccept>(decision));
  const auto& accept = std::get<WsAccept>(decision);
  EXPECT_EQ(accept.framing, WsFraming::interface);
  ASSERT_TRUE(std::holds_alternative<server::auth::SessionPrincipal>(accept.access));
  EXPECT_EQ(std::get<server::auth::SessionPrincipal>(accept.access).record.session_id, session.session_id);

  // The accept above consumed the ticket, so the same text is now unknown.
  EXPECT_EQ(outcome(request("wsTicket=" + ticket)), "401 invalid or expired ticket");
}

// One ticket accompanies a run of malformed requests and is redeemed at the very end; a step that
// spent it early would turn the last expectation into a 401.
TEST_F(UpgradeTest, TheHandshakeIsCheckedBeforeTheTicketIsSpent) {
  const std::string ticket = state_->tickets.issue_ws_ticket(server::auth::OwnerPrincipal{});
  // Carries no headers at all, so it already fails at the `connection` check.
  HttpRequest plain;
  plain.method = "GET";
  plain.path = "/ws";
  plain.query = "wsTicket=" + ticket;
  EXPECT_EQ(outcome(plain).substr(0, 4), "400 ");
  HttpRequest bad_ticket = plain;
  bad_ticket.query = "wsTicket=nope";
  EXPECT_EQ(outcome(bad_ticket).substr(0, 4), "400 ");  // the upgrade refusal, not 401

  // Each pass spoils one handshake header and leaves the others valid, so the 400 comes from that
  // header alone.
  for (const auto& [header, value] : {std::pair{"Upgrade", "h2c"}, std::pair{"Sec-WebSocket-Version", "8"},
                                      std::pair{"Connection", "keep-alive"}}) {
    SCOPED_TRACE(header);
    HttpRequest r = request("wsTicket=" + ticket);
    for (auto& [name, v] : r.headers)
      if (name == header) v = value;
    EXPECT_EQ(outcome(r).substr(0, 4), "400 ");
  }
  // All handshake headers are right here; the method alone causes the refusal.
  HttpRequest head = request("wsTicket=" + ticket);
  head.method = "HEAD";
  EXPECT_EQ(outcome(head).substr(0, 4), "400 ");

  EXPECT_EQ(outcome(request("wsTicket=" + ticket)), "101 interface");  // still unused until now
}

}  // namespace
}  // namespace kavri::net
