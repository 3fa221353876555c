/*
 * Calls the route handlers directly, without a router, on a server state opened in a temporary
 * directory. Most tests make their callers with pair, which mints a pairing link with the owner's
 * token and exchanges it for a session token. They then check status, body and the effect on the
 * session and ticket stores. Many bodies are compared as exact text, so key order and error
 * wording are part of what is tested.
 */
#include "kavri/server/routes/auth_routes.hpp"

#include <gtest/gtest.h>


#include "kavri/core/time/time.hpp"
#include "kavri/server/auth/access_snapshot.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/testing/patterns.hpp"

namespace kavri::server::routes {
namespace {

constexpr std::string_view kRoutesOwnerToken = "owner-token-0123456789";
// The subject token type that the exchange accepts for a pairing credential; the access-token type
// is refused with 400.
constexpr std::string_view kBootstrap = "urn:zq:params:oauth:token-type:environment-bootstrap";

// A body that is not JSON records a failure and goes on as null JSON, since ASSERT macros cannot
// be used in a function that returns a value.
support::Json route_body(const HttpResponse& r) {
  auto parsed = support::parse_json(r.body);
  EXPECT_TRUE(parsed) << r.body;
  return parsed ? *parsed : support::Json();
}

// Each test gets its own directory and state, so session lists, ticket counts and revoked counts
// start from nothing.
class AuthRoutesTest : public ::testing::Test {
 protected:
  // Done here and not in a constructor because ASSERT_TRUE needs a function that returns void; it
  // also keeps a failed open from being dereferenced below.
  void SetUp() override {
    auto runtime = open_server_runtime(dir_.path());
    ASSERT_TRUE(runtime) << runtime.error().message();
    ServerIdentity identity;
    identity.state_dir = dir_.path();
    identity.environment_id = contracts::EnvironmentId::trusted("env-1");
    identity.server_token = std::string(kRoutesOwnerToken);
    identity.host_name = "host";
    identity.server_version = "0.1.103";
    state_ = build_server_state(std::move(*runtime), identity);
  }

  // json_body decides whether a content type is sent. It matters: without one, creating a pairing
  // link ignores the body and uses the defaults.
  static auth::Headers bearer(std::string_view token, bool json_body = false) {
    auth::Headers h{{"Authorization", "Bearer " + std::string(token)}};
    if (json_body) h.emplace_back("Content-Type", "application/json");
    return h;
  }
  // The method is POST even for routes that only read, and the path stays empty; the handlers
  // called here look at headers and body alone.
  static HttpRequest request(auth::Headers headers, std::string body = {}) {
    HttpRequest r;
    r.method = "POST";
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
  }
  // Only the grant type is written percent-encoded. The other two values go in as they are, so a
  // credential containing '&' or '%' would break the form.
  static std::string exchange_form(std::string_view credential, std::string_view token_type = kBootstrap) {
    return "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange&subject_token=" +
           std::string(credential) + "&subject_token_type=" + std::string(token_type);
  }
  // Sends no Authorization header: the credential in the form is what proves the caller.
  HttpResponse exchange(std::string_view credential, std::string_view token_type = kBootstrap) {
    return handle_token_exchange(
        *state_, request({{"Content-Type", "application/x-www-form-urlencoded"}}, exchange_form(credential, token_type)));
  }
  // A paired session holding `scopes` (the default pairing scopes when none); gives its bearer token.
  std::string pair(std::optional<std::vector<std::string>> scopes = std::nullopt, std::string label = "") {
    support::Json body = support::Json::object();
    // An empty label or absent scopes leave the key out altogether, so the route applies its own
    // defaults.
    if (!label.empty()) body["label"] = label;
    if (scopes) body["scopes"] = *scopes;
    // The link is made with the owner's token, but the session that comes out of the exchange has
    // only the scopes given here.
    const auto created = handle_create_pairing_token(*state_, request(bearer(kRoutesOwnerToken, true), support::to_json_text(body)));
    EXPECT_EQ(created.status, 200) << created.body;
    const auto exchanged = exchange(route_body(created)["credential"].get<std::string>());
    EXPECT_EQ(exchanged.status, 200) << exchanged.body;
    return route_body(exchanged)["access_token"].get<std::string>();
  }
  // Dereferences the result unchecked, so the token must belong to a session that is still valid.
  std::string session_id_of(std::string_view token) { return state_->auth->verify_session_token(token)->session_id; }

  // Declared before state_, so the fixture lets go of the state before the directory object is
  // destroyed.
  testing::TempDir dir_;
  std::shared_ptr<AppState> state_;
};

TEST_F(AuthRoutesTest, DescriptorAddsTheProtocolVersion) {
  const auto answer = handle_environment_descriptor(*state_, request({}));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "application/json");
  const auto body = route_body(answer);
  // The full list of keys is compared, so a field added to the descriptor fails here until the
  // test names it.
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"capabilities", "environmentId", "label", "platform", "protocolVersion",
                                            "serverVersion"}));
  EXPECT_EQ(body["protocolVersion"], 1);
  EXPECT_EQ(body["environmentId"], "env-1");
  EXPECT_EQ(body["capabilities"]["serverSelfUpdate"], "respawn");
  // Looks at the raw text, which also pins the order of the last two keys and that nothing follows
  // the version.
  EXPECT_NE(answer.body.find(R"("protocolVersion":1,"serverVersion":"0.1.103"})"), std::string::npos) << answer.body;
}

TEST_F(AuthRoutesTest, TicketNeedsABearerAndActsForItsCaller) {
  struct Case {
    auth::Headers headers;
    std::string reason;
  };
  // The scheme must be exactly "Bearer": lower-case "bearer" and other schemes count as no
  // credential at all. Only a Bearer token that matches nothing is called invalid.
  const Case refused[] = {
      {{}, "missing_credential"},
      {{{"Authorization", "bearer x"}}, "missing_credential"},
      {{{"Authorization", "Basic b3duZXI6cHc="}}, "missing_credential"},
      {{{"Authorization", "Bearer not-a-token"}}, "invalid_credential"},
  };
  for (const auto& c : refused) {
    const auto answer = handle_issue_ws_ticket(*state_, request(c.headers));
    EXPECT_EQ(answer.status, 401);
    const auto body = route_body(answer);
    EXPECT_EQ(body["reason"], c.reason);
    EXPECT_EQ(body["_tag"], "EnvironmentAuthInvalidError");
    // The trace id is not known beforehand, so only its shape is checked.
    EXPECT_TRUE(support::testing::full_match(body["traceId"].get<std::string>(), "[0-9a-f-]{36}"));
  }
  // None of the refusals may leave a ticket in the store.
  EXPECT_EQ(state_->tickets.size(), 0u);

  // Taken before the request, as the lower bound for the expiry checked below.
  const auto before = core::now_ms();
  const auto answer = handle_issue_ws_ticket(*state_, request(bearer(kRoutesOwnerToken), "ignored body"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(support::testing::full_match(answer.body, R"(\{"expiresAt":"[^"]+","ticket":"[0-9a-f]{64}"\})")) << answer.body;
  const auto body = route_body(answer);
  const auto expires = core::parse_timestamp_ms(body["expiresAt"].get<std::string>());
  ASSERT_TRUE(expires);
  // The route reads the clock somewhere between the two readings here, so its expiry lies between
  // the first plus 300,000 ms and the second plus 300,000 ms.
  EXPECT_GE(*expires, before + 300'000);
  EXPECT_LE(*expires, core::now_ms() + 300'000);
  // Consuming the ticket gives back the principal it was issued for, here the owner.
  const auto principal = state_->tickets.consume_ws_ticket(body["ticket"].get<std::string>());
  ASSERT_TRUE(principal);
  EXPECT_TRUE(std::holds_alternative<auth::OwnerPrincipal>(*principal));

  // A session's ticket carries that session.
  const auto token = pair();
  const auto session_ticket = handle_issue_ws_ticket(*state_, request(bearer(token)));
  ASSERT_EQ(session_ticket.status, 200);
  const auto session = state_->tickets.consume_ws_ticket(route_body(session_ticket)["ticket"].get<std::string>());
  ASSERT_TRUE(session && std::holds_alternative<auth::SessionPrincipal>(*session));
  // Compared by session id, so a ticket tied to some other session would be noticed.
  EXPECT_EQ(std::get<auth::SessionPrincipal>(*session).record.session_id, session_id_of(token));
}

TEST_F(AuthRoutesTest, PairingLinkIsExchangedOnceForASessionToken) {
  const auto created = handle_create_pairing_token(
      *state_, request(bearer(kRoutesOwnerToken, true), R"({"scopes":["orchestration:read","access:read"]})"));
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string credential = route_body(created)["credential"];

  // Tried before the good exchange on purpose: a refused token type must not use up the
  // credential, or the next step would fail.
  const auto wrong_type = exchange(credential, "urn:ietf:params:oauth:token-type:access_token");
  EXPECT_EQ(wrong_type.status, 400);
  EXPECT_EQ(wrong_type.body, R"({"error":"unsupported_grant_type"})");

  const auto first = exchange(credential);
  ASSERT_EQ(first.status, 200) << first.body;
  const auto result = route_body(first);
  EXPECT_TRUE(support::testing::full_match(result["access_token"].get<std::string>(), "[0-9a-f]{64}"));
  // The scopes come back joined by spaces, in the order in which the link asked for them.
  EXPECT_EQ(result["scope"], "orchestration:read access:read");
  // In seconds: 30 days of 86,400 seconds each.
  EXPECT_EQ(result["expires_in"], 2'592'000);
  EXPECT_EQ(result["token_type"], "Bearer");

  // The same credential a second time is answered like an unknown one.
  const auto again = exchange(credential);
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(route_body(again)["reason"], "invalid_credential");

  const auto links = handle_list_pairing_links(*state_, request(bearer(kRoutesOwnerToken)));
  ASSERT_EQ(links.status, 200);
  // A link that has been used no longer appears in the list.
  EXPECT_EQ(links.body, "[]");
}

TEST_F(AuthRoutesTest, SessionStateNeverRefuses) {
  // The answer for a caller who is not authenticated, as exact text, to show that the cases below
  // cannot be told apart.
  const std::string anonymous =
      R"({"auth":{"bootstrapMethods":["one-time-token"],"policy":"remote-reachable","sessionCookieName":"kavricode_session",)"
      R"("sessionMethods":["bearer-access-token"]},"authenticated":false})";
  // No header, an unknown token and another scheme: each is answered 200 with the same body.
  for (const auth::Headers& headers : {auth::Headers{}, auth::Headers{{"Authorization", "Bearer nope"}},
                                       auth::Headers{{"Authorization", "DPoP abc"}}}) {
    const auto answer = handle_auth_session(*state_, request(headers));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, anonymous);
  }
  const auto owner = route_body(handle_auth_session(*state_, request(bearer(kRoutesOwnerToken))));
  EXPECT_EQ(owner["authenticated"], true);
  // The count with the first and last entry pins both ends of the owner's scope list.
  EXPECT_EQ(owner["scopes"].size(), 8u);
  EXPECT_EQ(owner["scopes"][0], "orchestration:read");
  EXPECT_EQ(owner["scopes"][7], "relay:write");
  EXPECT_EQ(owner["sessionMethod"], "bearer-access-token");
  // The owner's token has no expiry to report, unlike the paired session further down.
  EXPECT_FALSE(owner.contains("expiresAt"));
  // The part describing the server's sign-in policy is the same whether or not the caller is
  // authenticated.
  EXPECT_EQ(owner["auth"], route_body(handle_auth_session(*state_, request({})))["auth"]);

  const auto token = pair(std::vector<std::string>{"relay:read", "orchestration:read"});
  const auto session = route_body(handle_auth_session(*state_, request(bearer(token))));
  EXPECT_EQ(session["authenticated"], true);
  // Scopes keep the order of the request; they are not sorted.
  EXPECT_EQ(session["scopes"], (support::Json{"relay:read", "orchestration:read"}));
  EXPECT_EQ(session["sessionMethod"], "bearer-access-token");
  EXPECT_TRUE(session["expiresAt"].is_string());
}

TEST_F(AuthRoutesTest, ClientListMarksTheCallersOwnSession) {
  // The spaces around the label are there to be trimmed: it is listed as "Phone" below.
  const auto admin = pair(std::vector<std::string>{"access:read", "access:write"}, "  Phone  ");
  // A label of spaces only is treated as none, so the second entry has no label key.
  const auto other = pair(std::vector<std::string>{"orchestration:read"}, "   ");

  // The token is valid but lacks the scope, hence 403 with the scope that is needed and not 401.
  const auto refused = handle_list_clients(*state_, request(bearer(other)));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(route_body(refused)["requiredScope"], "access:read");

  const auto as_owner = route_body(handle_list_clients(*state_, request(bearer(kRoutesOwnerToken))));
  ASSERT_EQ(as_owner.size(), 2u);
  // The owner's token belongs to no session, so no entry can be the caller's own.
  for (const auto& entry : as_owner) EXPECT_EQ(entry["current"], false);
  // Relies on the list giving sessions in the order they were paired: the admin first, then the
  // other.
  const auto& first = as_owner[0];
  EXPECT_EQ(first["client"], (support::Json{{"deviceType", "unknown"}, {"label", "Phone"}}));
  EXPECT_EQ(first["lastConnectedAt"], nullptr);
  EXPECT_EQ(first["connected"], false);
  EXPECT_EQ(first["method"], "bearer-access-token");
  EXPECT_EQ(first["subject"], "paired-client");
  // The listing must not give away the session's bearer token.
  EXPECT_FALSE(first.contains("token"));
  EXPECT_EQ(as_owner[1]["client"], (support::Json{{"deviceType", "unknown"}}));

  const auto as_admin = route_body(handle_list_clients(*state_, request(bearer(admin))));
  ASSERT_EQ(as_admin.size(), 2u);
  // Same two sessions as before, but now the caller is one of them and only that one is marked.
  EXPECT_EQ(as_admin[0]["current"], true);
  EXPECT_EQ(as_admin[1]["current"], false);
  EXPECT_EQ(as_admin[0]["sessionId"], session_id_of(admin));
}

// Takes one revocation after another through the same state: the caller's own session, an id that
// matches nothing, the phone, and last the admin. The order matters, since later checks rely on
// which sessions are left.
TEST_F(AuthRoutesTest, RevokingAClient) {
  const auto admin = pair(std::vector<std::string>{"access:read", "access:write"});
  const auto phone = pair();
  const std::string admin_id = session_id_of(admin);
  const std::string phone_id = session_id_of(phone);
  auto revoke = [&](const auth::Headers& headers, std::string body) {
    return handle_revoke_client(*state_, request(headers, std::move(body)));
  };

  const auto self = revoke(bearer(admin, true), R"({"sessionId":")" + admin_id + R"("})");
  // Refused even though the caller holds access:write; the check after it shows that the session
  // still works.
  EXPECT_EQ(self.status, 403);
  EXPECT_EQ(route_body(self)["reason"], "current_session_revoke_not_allowed");
  EXPECT_TRUE(state_->auth->verify_session_token(admin));

  // Nothing matched: answered, nothing signalled.
  const auto quiet = state_->auth->revision().current();
  // The id has a leading space. It is matched exactly and not trimmed, so nothing is revoked, and
  // the answer repeats it with the space.
  const auto none = revoke(bearer(kRoutesOwnerToken, true), R"({"sessionId":" )" + phone_id + R"("})");
  EXPECT_EQ(none.body, R"({"revoked":false,"sessionId":" )" + phone_id + R"("})");
  EXPECT_EQ(state_->auth->revision().current(), quiet);

  // The owner revokes the phone (the array form of the body names the id by position).
  const auto before = state_->auth->revision().current();
  const auto done = revoke(bearer(kRoutesOwnerToken, true), R"([")" + phone_id + R"("])");
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.body, R"({"revoked":true,"sessionId":")" + phone_id + R"("})");
  // The counterpart of the quiet case: a revocation that removed something moves the revision on.
  EXPECT_GT(state_->auth->revision().current(), before);
  // Built from the admin's point of view, so its own session must be the one left and be marked as
  // current.
  const auto snapshot = auth::build_auth_access_snapshot(*state_->auth, admin_id);
  ASSERT_EQ(snapshot["clientSessions"].size(), 1u);
  EXPECT_EQ(snapshot["clientSessions"][0]["sessionId"], admin_id);
  EXPECT_EQ(snapshot["clientSessions"][0]["current"], true);
  // The revoked token is now refused like one that never existed.
  EXPECT_EQ(route_body(handle_issue_ws_ticket(*state_, request(bearer(phone))))["reason"], "invalid_credential");

  // The body carries an extra field, which is ignored. The owner may end the admin's session
  // because it is not the caller's own.
  const auto owner_on_admin = revoke(bearer(kRoutesOwnerToken, true), R"({"sessionId":")" + admin_id + R"(","other":[1,{}]})");
  EXPECT_EQ(route_body(owner_on_admin)["revoked"], true);
}

// None of the table's requests carries a credential, so if authentication came first they would be
// answered 401. Each must get the status of its body fault instead.
TEST_F(AuthRoutesTest, RevokeBodyIsDecodedBeforeTheCredential) {
  struct Case {
    auth::Headers headers;
    std::string body;
    int status;
    std::string text;  // the whole plain-text answer, or its start when it ends in '*'
  };
  // The charset parameter shows that the media type is accepted with parameters after it.
  const auth::Headers json = {{"Content-Type", "application/json; charset=utf-8"}};
  const std::string shape = "Failed to deserialize the JSON body into the target type: ";
  const std::string syntax = "Failed to parse the request body as JSON: ";
  // A wrong content type gives 415, broken JSON 400, well-formed JSON of the wrong shape 422. A
  // fault inside the ignored field "other" is still found and named by its path. The last row is 2
  // * 1,048,576 + 1 bytes long, one more than 2 MiB, and gives 413.
  const Case cases[] = {
      {{}, R"({"sessionId":"x"})", 415, "Expected request with `Content-Type: application/json`"},
      {{{"Content-Type", "text/plain"}}, R"({"sessionId":"x"})", 415, "Expected request with `Content-Type: application/json`"},
      {json, "{}", 422, shape + "missing field `sessionId`*"},
      {json, R"({"sessionId":5})", 422, shape + "sessionId: invalid type: integer `5`, expected a string*"},
      {json, R"({"sessionId":"a","sessionId":"b"})", 422, shape + "duplicate field `sessionId`*"},
      {json, R"([5])", 422, shape + "[0]: invalid type: integer `5`*"},
      {json, R"("x")", 422, shape + "invalid type: string \"x\", expected struct BySession*"},
      {json, R"({"sessionId":"x"} x)", 400, syntax + "trailing characters*"},
      {json, R"({"sessionId":"x)", 400, syntax + "sessionId: EOF while parsing a string*"},
      {json, R"({"other":[1,2,}],"sessionId":"x"})", 400, syntax + "other[2]: *"},
      {json, std::string(2'097'153, ' '), 413, "Failed to buffer the request body: length limit exceeded"},
  };
  for (const auto& c : cases) {
    const auto answer = handle_revoke_client(*state_, request(c.headers, c.body));
    // The bodies are cut to 40 characters in the failure message, because one of them is over two
    // million characters long.
    EXPECT_EQ(answer.status, c.status) << c.body.substr(0, 40);
    EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8");
    // A trailing '*' is a mark for the test and is cut off before the start of the answer is
    // compared.
    if (c.text.ends_with('*')) EXPECT_TRUE(answer.body.starts_with(c.text.substr(0, c.text.size() - 1))) << answer.body;
    else EXPECT_EQ(answer.body, c.text);
  }
  // A well-formed body without a credential reaches authentication.
  EXPECT_EQ(handle_revoke_client(*state_, request(json, R"({"sessionId":"x"})")).status, 401);
}

TEST_F(AuthRoutesTest, PairingBodyFaultsNameTheirPath) {
  // A valid owner credential, so what decides the answers below is the body alone.
  const auto owner = bearer(kRoutesOwnerToken, true);
  struct Case {
    std::string body;
    int status;
    std::string start;
  };
  // Paths name the exact place, such as scopes[1] for the second entry. An unfinished string is a
  // syntax fault (400), while a value of the wrong type is a shape fault (422).
  const Case cases[] = {
      {R"({"scopes":["relay:read",7]})", 422,
       "Failed to deserialize the JSON body into the target type: scopes[1]: invalid type: integer `7`, expected a string"},
      {R"({"scopes":"relay:read"})", 422, "Failed to deserialize the JSON body into the target type: scopes: invalid type: "},
      {R"({"label":"Pho)", 400, "Failed to parse the request body as JSON: label: EOF while parsing a string"},
      {R"({"label":"Phone"}})", 400, "Failed to parse the request body as JSON: trailing characters"},
      {R"(["Phone"])", 422, "Failed to deserialize the JSON body into the target type: invalid length 1, expected struct CreatePairing with 3 elements"},
  };
  for (const auto& c : cases) {
    const auto answer = handle_create_pairing_token(*state_, request(owner, c.body));
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_TRUE(answer.body.starts_with(c.start)) << answer.body;
  }
  // Null counts as absent. In the array form the fields are filled by position: two elements are
  // accepted here, while the single one above was refused.
  for (std::string_view ok : {"{}", R"({"label":null,"scopes":null})", R"([null,["relay:read"]])"})
    EXPECT_EQ(handle_create_pairing_token(*state_, request(owner, std::string(ok))).status, 200) << ok;
  // No content type at all: no body is read, the defaults apply.
  EXPECT_EQ(handle_create_pairing_token(*state_, request(bearer(kRoutesOwnerToken), "garbage")).status, 200);
}

TEST_F(AuthRoutesTest, RevokeOthersKeepsTheCallersSession) {
  // access:write alone is enough for this route.
  const auto admin = pair(std::vector<std::string>{"access:write"});
  pair();
  pair();
  // Two other sessions exist, so two are counted, and the body is never parsed even though it is
  // not JSON.
  const auto kept = handle_revoke_other_clients(*state_, request(bearer(admin), "not read"));
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(kept.body, R"({"revokedCount":2})");
  EXPECT_TRUE(state_->auth->verify_session_token(admin));

  // The owner has no session of its own to keep, so the admin that was spared above is now the one
  // removed.
  const auto by_owner = handle_revoke_other_clients(*state_, request(bearer(kRoutesOwnerToken)));
  EXPECT_EQ(by_owner.body, R"({"revokedCount":1})");
  const auto before = state_->auth->revision().current();
  EXPECT_EQ(handle_revoke_other_clients(*state_, request(bearer(kRoutesOwnerToken))).body, R"({"revokedCount":0})");
  // With nothing left to remove, the revision stays as it was, so nobody watching it is woken for
  // nothing.
  EXPECT_EQ(state_->auth->revision().current(), before);
  EXPECT_EQ(route_body(handle_revoke_other_clients(*state_, request({})))["reason"], "missing_credential");
}

TEST_F(AuthRoutesTest, OnlyTheOwnerRevokesTheOwnersOwnDevice) {
  // The desktop that reached this machine over SSH: its link is minted with the server's own token.
  const auto minted = handle_create_pairing_token(
      *state_, request(bearer(kRoutesOwnerToken, true), R"({"label":"KavriCode desktop over SSH","ownerDevice":true})"));
  ASSERT_EQ(minted.status, 200) << minted.body;
  // Exchanged by hand, because pair has no way to send ownerDevice.
  const auto desktop = route_body(exchange(route_body(minted)["credential"].get<std::string>()))["access_token"].get<std::string>();
  const std::string desktop_id = session_id_of(desktop);
  // Holds both access scopes, so the refusal below is about whose session it is and not about a
  // missing scope.
  const auto admin = pair(std::vector<std::string>{"access:read", "access:write"});
  // Plays the phone: an ordinary session that the admin may revoke.
  pair();

  // Refused with a reason of its own, different from the one given for revoking the caller's own
  // session.
  const auto refused = handle_revoke_client(*state_, request(bearer(admin, true), R"({"sessionId":")" + desktop_id + R"("})"));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(route_body(refused)["_tag"], "EnvironmentOperationForbiddenError");
  EXPECT_EQ(route_body(refused)["reason"], "owner_session_revoke_not_allowed");
  // Revoking the others takes the phone, not the desktop.
  EXPECT_EQ(handle_revoke_other_clients(*state_, request(bearer(admin))).body, R"({"revokedCount":1})");
  EXPECT_TRUE(state_->auth->verify_session_token(desktop));
  // The admin still sees it listed.
  const auto listed = route_body(handle_list_clients(*state_, request(bearer(admin))));
  // The desktop and the admin itself; the phone is gone.
  ASSERT_EQ(listed.size(), 2u);

  // The same request as the refused one, now with the owner's token, which may end the session.
  const auto by_owner = handle_revoke_client(*state_, request(bearer(kRoutesOwnerToken, true), R"({"sessionId":")" + desktop_id + R"("})"));
  EXPECT_EQ(by_owner.body, R"({"revoked":true,"sessionId":")" + desktop_id + R"("})");
  EXPECT_FALSE(state_->auth->verify_session_token(desktop));
}

}  // namespace
}  // namespace kavri::server::routes
