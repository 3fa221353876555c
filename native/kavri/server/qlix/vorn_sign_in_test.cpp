#include "kavri/server/qlix/vorn_sign_in.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "kavri/server/methods/method_table.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/qlix/operations.hpp"
#include "kavri/server/qlix/testing/pool_fixture.hpp"
#include "kavri/server/routes/qlix_oauth_callback.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/percent.hpp"

namespace kavri::server::qlix {
namespace {

using support::Json;

constexpr std::string_view kTokenRoute = "POST /api/v1/login/oauth/token";
// The port matches the listen address the fixture offers, from which begin gets its redirect
// address.
constexpr std::string_view kRedirect = "http://127.0.0.1:43117/qlix/oauth/callback";

// Goes through the real page builder, so a reason with markup in it is compared in its escaped
// form.
std::string failed_page(std::string_view reason) {
  return routes::sign_in_page("Sign-in failed: " + std::string(reason) + ". Close this tab and try again from KavriCode.");
}

// A server listening on loopback whose pool client signs in at a stand-in of the maker's service: the sign-in
// runs through the methods and the callback page as the interface and the browser reach them.
class QlixVornSignInTest : public ::testing::Test {
 protected:
  QlixVornSignInTest() {
    f_.context.sign_in_addresses = SignInAddresses{vorn_.base_url(), "https://unused.test", "https://unused.test"};
    // A copy of the built-in hooks, in which only the account pool is replaced.
    methods::MethodHooks hooks = *methods::built_in_method_hooks();
    hooks.account_pool = std::make_shared<const QlixPoolOperations>(f_.context);
    env_.use_hooks(std::move(hooks));
    env_.state()->listen_addr.offer(ListenAddr{"127.0.0.1", 43117});
  }

  // A failed call is recorded and answered as null JSON, because ASSERT macros cannot be used in a
  // function that returns a value.
  Json begin() {
    auto begun = env_.call("qlix.beginOAuth", "{}");
    if (!begun) ADD_FAILURE() << begun.error().message;
    return begun ? *begun : Json();
  }
  Json poll(std::string_view state) {
    auto polled = env_.call("qlix.pollOAuth", Json{{"state", state}}.dump());
    if (!polled) ADD_FAILURE() << polled.error().message;
    return polled ? *polled : Json();
  }
  // Failed and unknown sign-ins are expected to give status 200 as well, so tests tell pages apart
  // by the body alone.
  std::string callback(std::string_view query) {
    routes::HttpRequest request{.method = "GET", .path = "/qlix/oauth/callback", .query = std::string(query)};
    const routes::HttpResponse page = routes::handle_qlix_oauth_callback(*env_.state(), request);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    return page.body;
  }

  testing::PoolFixture f_;
  testing::PoolStandIn vorn_;
  methods::testing::MethodsTestState env_;
};

// The query's pairs as written, still encoded.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view url) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Without a '?' find gives npos, and npos + 1 wraps to 0, so the whole text is read as the
  // query.
  std::string_view query = url.substr(url.find('?') + 1);
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    const std::size_t eq = pair.find('=');
    pairs.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    // Drops the pair and its '&'. The last pair has no '&', hence the min: "a=1&b=2" loses 4
    // characters, then 3.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
  }
  return pairs;
}

// Follows one sign-in through its whole life, including page loads before and after the poll that
// takes the token.
TEST_F(QlixVornSignInTest, SignsInWithTheCodeAndHandsTheTokenToOnePoll) {
  vorn_.on(std::string(kTokenRoute), R"({"access_token":" vorn-tok ","token_type":"Bearer"})");
  const Json begun = begin();
  const std::string state = begun["state"];
  const std::string url = begun["url"];
  EXPECT_EQ(begun["redirectUri"], kRedirect);
  ASSERT_TRUE(url.starts_with(vorn_.base_url() + "/api/v1/login/oauth/authorize?")) << url;
  const auto pairs = query_pairs(url);
  // Has to stop the test on a mismatch, since the next line indexes the fifth pair.
  ASSERT_EQ(pairs.size(), 7u) << url;
  // Differs for each sign-in, so it is read from the address here and checked against the verifier
  // once that has been sent.
  const std::string challenge = pairs[4].second;
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {"response_type", "code"},
                       {"client_id", "kavricode"},
                       {"redirect_uri", "http%3A%2F%2F127.0.0.1%3A43117%2Fqlix%2Foauth%2Fcallback"},
                       {"scope", "openid+profile+email"},
                       {"code_challenge", challenge},
                       {"code_challenge_method", "S256"},
                       {"state", state}}));
  EXPECT_EQ(state.size(), 43u);
  // Asked twice to show that a poll while pending uses nothing up.
  EXPECT_EQ(poll(state), (Json{{"status", "pending"}}));
  EXPECT_EQ(poll(state), (Json{{"status", "pending"}}));

  const std::string success = routes::sign_in_page("Signed in. You can close this tab and return to KavriCode.");
  // The code arrives encoded, is decoded by the page and encoded again for the exchange, so the
  // body below must show the same "c%2F1+x".
  EXPECT_EQ(callback("state=" + state + "&code=c%2F1+x"), success);
  const auto sent = vorn_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].bearer, std::nullopt);
  // The verifier is the last pair of the form, so its value is what follows the last '='.
  const std::string verifier = sent[0].body.substr(sent[0].body.rfind('=') + 1);
  EXPECT_EQ(sent[0].body, "grant_type=authorization_code&client_id=kavricode&code=c%2F1+x&redirect_uri="
                          "http%3A%2F%2F127.0.0.1%3A43117%2Fqlix%2Foauth%2Fcallback&code_verifier=" + verifier);
  // Ties the two requests together: the verifier sent with the code must hash to the challenge in
  // the authorize address.
  EXPECT_EQ(pkce_challenge(verifier), challenge);

  // Loading the page again neither exchanges again nor spoils the sign-in, before the poll and after it.
  vorn_.on(std::string(kTokenRoute), R"({"error":"invalid_grant"})", 400);
  EXPECT_EQ(callback("state=" + state + "&code=c%2F1+x"), success);
  // The spaces around the token are expected back: it is handed on without trimming.
  EXPECT_EQ(poll(state), (Json{{"accessToken", " vorn-tok "}, {"status", "ready"}}));
  EXPECT_EQ(poll(state), (Json{{"status", "unknown"}}));
  // The poll has emptied the stored token, yet the outcome still counts as a success.
  EXPECT_EQ(callback("state=" + state + "&code=c%2F1+x"), success);
  EXPECT_EQ(vorn_.requests().size(), 1u);
}

TEST_F(QlixVornSignInTest, OfTwoPagesLoadedAtOnceTheTokenWins) {
  // The first load's exchange is answered late with the token; the second's at once with the refusal of a
  // code already used.
  vorn_.on_next(std::string(kTokenRoute), {.body = R"({"access_token":"t1"})", .delay = std::chrono::milliseconds(300)});
  // Answers the requests that come after the one queued above.
  vorn_.on(std::string(kTokenRoute), R"({"error":"invalid_grant"})", 400);
  const std::string state = begin()["state"];
  std::thread first([&] {
    EXPECT_EQ(complete_qlix_oauth(f_.context, state, "c", std::nullopt),
              "Signed in. You can close this tab and return to KavriCode.");
  });
  // The stand-in records a request before it waits to answer.
  while (vorn_.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Usually the refusal is kept first and shown on its page; should its exchange outlast the first, the
  // token is already there. Either way the sign-in ends with the token.
  const std::string second = complete_qlix_oauth(f_.context, state, "c", std::nullopt);
  // Both texts are allowed because the order in which the two exchanges end is not fixed.
  EXPECT_TRUE(second == "Sign-in failed: vorn answered 400: invalid_grant. Close this tab and try again from KavriCode." ||
              second == "Signed in. You can close this tab and return to KavriCode.")
      << second;
  // The poll must wait for this: polling while only the refusal is kept would hand that on, and
  // the late token could no longer replace it.
  first.join();
  EXPECT_EQ(poll(state), (Json{{"accessToken", "t1"}, {"status", "ready"}}));
  EXPECT_EQ(callback("state=" + state + "&code=c"),
            routes::sign_in_page("Signed in. You can close this tab and return to KavriCode."));
  // One request for each of the two loads; the third page was answered from the kept outcome.
  EXPECT_EQ(vorn_.requests().size(), 2u);
}

TEST_F(QlixVornSignInTest, ARefusedCodeFailsThePageAndOnePoll) {
  EXPECT_EQ(callback("state=never-begun&code=c"),
            routes::sign_in_page("This sign-in was not started by KavriCode, or it expired. Start it again from KavriCode."));
  // A query without any state gets the same page as an unknown one.
  EXPECT_EQ(callback("code=c"), callback("state=never-begun&code=c"));
  EXPECT_TRUE(vorn_.requests().empty());

  vorn_.on(std::string(kTokenRoute), R"({"error":"x"})", 400);
  const std::string state = begin()["state"];
  EXPECT_EQ(callback("state=" + state + "&code=c"), failed_page("vorn answered 400: x"));
  // The poll gives the bare reason, without the sentence the page wraps around it.
  EXPECT_EQ(poll(state), (Json{{"error", "vorn answered 400: x"}, {"status", "failed"}}));
  EXPECT_EQ(poll(state), (Json{{"status", "unknown"}}));
  EXPECT_EQ(vorn_.requests().size(), 1u);
}

TEST_F(QlixVornSignInTest, EachFailureNamesItsCause) {
  // The rows that must not exchange are given a good token as the answer, so a stray request would
  // end as "ready" and fail the row.
  const struct {
    const char* query;  // after "state=..."
    int status;
    const char* answer;
    const char* reason;  // nullptr: the client's own text
    bool exchanged;
  } cases[] = {
      {"&error=%3Cb%3Edenied&code=c", 200, R"({"access_token":"t"})", "vorn reported <b>denied", false},
      {"&error=", 200, R"({"access_token":"t"})", "vorn reported ", false},
      {"", 200, R"({"access_token":"t"})", "vorn sent no code", false},
      {"&code=c", 200, R"({"token_type":"Bearer"})", "no access token in the reply", true},
      {"&code=c", 200, R"({"access_token":5})", "no access token in the reply", true},
      {"&code=c", 500, R"({"error":{"message":"m"}})", "vorn answered 500: ", true},
      {"&code=c", 502, "<html>bad gateway</html>", nullptr, true},
  };
  for (const auto& c : cases) {
    // Makes the request count at the end of the loop belong to this row alone.
    vorn_.clear_requests();
    vorn_.on(std::string(kTokenRoute), c.answer, c.status);
    // Each row needs its own sign-in, since a kept failure would be shown again without looking at
    // the new query.
    const std::string state = begin()["state"];
    const std::string page = callback("state=" + state + c.query);
    const Json polled = poll(state);
    ASSERT_EQ(polled["status"], "failed") << c.query << " " << c.answer;
    if (c.reason) {
      EXPECT_EQ(polled["error"], c.reason) << c.answer;
    } else {
      EXPECT_FALSE(polled["error"].get<std::string>().empty()) << c.answer;  // the JSON reader's text
    }
    // Page and poll must give the same reason, whatever its wording.
    EXPECT_EQ(page, failed_page(polled["error"].get<std::string>())) << c.answer;
    EXPECT_EQ(vorn_.requests().size(), c.exchanged ? 1u : 0u) << c.query << " " << c.answer;
  }
  // The escaped tag stays text on the page.
  const std::string state = begin()["state"];
  EXPECT_NE(callback("state=" + state + "&error=%3Cb%3E").find("vorn reported &lt;b&gt;"), std::string::npos);
}

TEST_F(QlixVornSignInTest, AnUnreachableServiceFailsWithTheClientText) {
  f_.context.sign_in_addresses = SignInAddresses{"http://127.0.0.1:9", "https://unused.test", "https://unused.test"};
  // Called directly with the changed context, not through the method table the fixture set up
  // earlier.
  const Json begun = begin_qlix_oauth(f_.context, std::string(kRedirect));
  const std::string state = begun["state"];
  const std::string message = complete_qlix_oauth(f_.context, state, "c", std::nullopt);
  EXPECT_TRUE(message.starts_with("Sign-in failed: ")) << message;
  // The reason comes from the HTTP client, so the test asks only that it is not empty.
  EXPECT_NE(message, "Sign-in failed: . Close this tab and try again from KavriCode.");
  EXPECT_EQ(poll_qlix_oauth(state)["status"], "failed");
}

TEST_F(QlixVornSignInTest, ASignInLeftTenMinutesIsForgotten) {
  // In force before the first begin, so both sign-ins are dated by this clock.
  support::ManualClock clock(1'700'000'000'000'000'000);
  support::ScopedClock use(clock);
  vorn_.on(std::string(kTokenRoute), R"({"access_token":"t"})");
  const std::string late = begin()["state"];
  const std::string in_time = begin()["state"];
  // 599,999 ms after begin, the last millisecond in which the sign-in still counts.
  clock.advance_millis(10 * 60'000 - 1);
  EXPECT_EQ(callback("state=" + in_time + "&code=c"),
            routes::sign_in_page("Signed in. You can close this tab and return to KavriCode."));
  // Now exactly 600,000 ms: the life ends at ten minutes, and completing the sign-in did not
  // extend it.
  clock.advance_millis(1);
  EXPECT_EQ(poll(in_time), (Json{{"status", "unknown"}}));  // ready, but past its life
  EXPECT_EQ(poll(late), (Json{{"status", "unknown"}}));
  EXPECT_EQ(callback("state=" + late + "&code=c"),
            routes::sign_in_page("This sign-in was not started by KavriCode, or it expired. Start it again from KavriCode."));
  // Only the sign-in completed in time was exchanged; the late page was turned away first.
  EXPECT_EQ(vorn_.requests().size(), 1u);
}

}  // namespace
}  // namespace kavri::server::qlix
