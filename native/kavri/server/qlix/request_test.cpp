#include "kavri/server/qlix/request.hpp"

#include <gtest/gtest.h>

#include "kavri/server/qlix/testing/pool_stand_in.hpp"

namespace kavri::server::qlix {
namespace {

using support::Json;
using testing::PoolStandIn;

TEST(QlixRequest, ReadsAnswersByTheEnvelopeAndStatusRule) {
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::optional<std::string> value;  // the answer's compact text
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {200, R"({"ok":false})", "application/json", std::nullopt, "request refused"},
      {200, R"({"ok":false,"error":""})", "application/json", std::nullopt, ""},
      {200, R"({"ok":false,"error":{"message":"m"}})", "application/json", std::nullopt, "request refused"},
      {200, R"({"ok":false,"error":"no such pool"})", "application/json", std::nullopt, "no such pool"},
      {200, R"({"ok":"false"})", "application/json", R"({"ok":"false"})", std::nullopt},
      {200, R"({"ok":true})", "application/json", R"({"ok":true})", std::nullopt},
      {201, R"([1,2])", "application/json", "[1,2]", std::nullopt},
      {204, "", "application/json", "null", std::nullopt},
      {200, "<html>hi</html>", "text/html", "null", std::nullopt},
      {502, "<html>Bad gateway</html>", "text/html", std::nullopt, "HTTP 502"},
      {500, R"({"error":{"message":"m"}})", "application/json", std::nullopt, "m"},
      {404, R"({"error":"no account"})", "application/json", std::nullopt, "no account"},
      {400, R"({"error":{"message":7}})", "application/json", std::nullopt, "HTTP 400"},
      {401, R"({"ok":true,"data":{}})", "application/json", std::nullopt, "HTTP 401"},
  };
  for (const Case& c : cases) {
    PoolStandIn pool;
    pool.on("GET /x", PoolStandIn::Answer{.status = c.status, .body = c.body, .content_type = c.content_type});
    const QlixAnswer answer = qlix_get(pool.base_url(), "/x", "tok");
    if (c.error) {
      ASSERT_FALSE(answer) << c.body;
      EXPECT_EQ(answer.error(), *c.error) << c.body;
    } else {
      ASSERT_TRUE(answer) << c.body << ": " << answer.error();
      EXPECT_EQ(support::to_json_text(*answer), *c.value) << c.body;
    }
  }
}

TEST(QlixRequest, SendsABodyOnlyWithPutPatchAndPostAndTheBearerOnEveryRequest) {
  PoolStandIn pool;
  for (const char* method : {"GET", "DELETE", "PUT", "PATCH", "POST", "FROB"})
    pool.on(std::string(method == std::string_view("FROB") ? "POST" : method) + " /r", "{}");
  const Json body = {{"zeta", 1}, {"alpha", "a b"}, {"Mid", true}};
  for (const char* method : {"GET", "DELETE", "PUT", "PATCH", "POST", "FROB"})
    ASSERT_TRUE(qlix_json_request(method, pool.base_url() + "/r", "master-1", body)) << method;
  ASSERT_TRUE(qlix_json_request("POST", pool.base_url() + "/r", "master-1"));

  const auto seen = pool.requests();
  ASSERT_EQ(seen.size(), 7u);
  const std::string compact = R"({"Mid":true,"alpha":"a b","zeta":1})";
  const std::vector<std::tuple<std::string, std::string, bool>> want = {
      {"GET", "", false},          {"DELETE", "", false},    {"PUT", compact, true}, {"PATCH", compact, true},
      {"POST", compact, true},     {"POST", compact, true},  {"POST", "", true},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& [method, text, typed] = want[i];
    EXPECT_EQ(seen[i].method, method) << i;
    EXPECT_EQ(seen[i].body, text) << i;
    EXPECT_EQ(seen[i].content_type.has_value(), typed) << i;
    if (typed) EXPECT_EQ(seen[i].content_type, "application/json") << i;
    EXPECT_EQ(seen[i].bearer, "master-1") << i;
  }
}

TEST(QlixRequest, FollowsRedirectsWithoutTheBearer) {
  PoolStandIn pool;
  pool.on("GET /old", PoolStandIn::Answer{.status = 307, .headers = {{"Location", "/new"}}});
  pool.on("GET /new", R"({"ok":true,"data":{"v":1}})");
  const QlixAnswer answer = qlix_get(pool.base_url(), "/old", "secret");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(unwrap_qlix_envelope(*answer), (Json{{"v", 1}}));
  const auto seen = pool.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].bearer, "secret");
  EXPECT_EQ(seen[1].target, "/new");
  EXPECT_EQ(seen[1].bearer, std::nullopt);
}

TEST(QlixRequest, FailsWithTheClientTextWhenNoAnswerComesInTime) {
  PoolStandIn pool;
  pool.on("GET /slow", PoolStandIn::Answer{.body = "{}", .delay = std::chrono::seconds(5)});
  const auto started = std::chrono::steady_clock::now();
  const QlixAnswer answer = qlix_get(pool.base_url(), "/slow", "t", std::chrono::milliseconds(200));
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("timed out"), std::string::npos) << answer.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));

  const QlixAnswer refused = qlix_get("http://127.0.0.1:9", "/x", "t");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  const QlixAnswer unparsable = qlix_get("not a url", "", "t");
  ASSERT_FALSE(unparsable);
  EXPECT_FALSE(unparsable.error().empty());
}

TEST(QlixRequest, UnwrapsOnlyATrueEnvelopeWithData) {
  struct Case {
    std::string answer;
    std::string want;
  };
  const Case cases[] = {
      {R"({"ok":true,"data":{"a":1}})", R"({"a":1})"},
      {R"({"ok":true,"data":null})", "null"},
      {R"({"ok":true})", R"({"ok":true})"},
      {R"({"ok":"true","data":1})", R"({"data":1,"ok":"true"})"},
      {R"({"data":1})", R"({"data":1})"},
      {"[1]", "[1]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::to_json_text(unwrap_qlix_envelope(*support::parse_json(c.answer))), c.want) << c.answer;
}

TEST(QlixRequest, TheUsageTokenIsTrimmedOrMissing) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {200, R"({"ok":true,"data":{"usage_token":"  u1  "}})", "u1"},
      {200, R"({"usage_token":"u2"})", "u2"},
      {200, R"({"ok":true,"data":{"usage_token":"   "}})", std::nullopt},
      {200, R"({"ok":true,"data":{"usage_token":5}})", std::nullopt},
      {200, R"({"ok":false,"error":"nope"})", std::nullopt},
      {500, R"({"usage_token":"u3"})", std::nullopt},
  };
  for (const Case& c : cases) {
    PoolStandIn pool;
    pool.on("GET /usage-token", c.body, c.status);
    const auto token = fetch_qlix_usage_token(QlixConfig{.server = pool.base_url(), .token = "master"});
    if (c.token) EXPECT_EQ(token, *c.token) << c.body;
    else EXPECT_EQ(token.error(), "token-missing") << c.body;
    EXPECT_EQ(pool.requests().at(0).bearer, "master");
  }
}

TEST(QlixRequest, PathSegmentsAndTheUnavailableSnapshot) {
  EXPECT_EQ(encode_path_segment("acct_1-x"), "acct_1-x");
  EXPECT_EQ(encode_path_segment("a/b c?d#e%"), "a%2Fb%20c%3Fd%23e%25");
  EXPECT_EQ(encode_path_segment("a:o"), "a:o");
  EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(encode_path_segment("v1.2"), "v1.2");
  EXPECT_EQ(encode_path_segment("é"), "%C3%A9");
  EXPECT_EQ(support::to_json_text(qlix_unavailable_snapshot("state-missing")),
            R"({"reason":"state-missing","status":"unavailable","version":1})");
}

TEST(QlixRequest, TheMasterTokenGoesOnlyToHttpsOrALoopbackHost) {
  const std::pair<std::string, bool> cases[] = {
      {"https://pool.example", true},     {"HTTPS://pool.example/x", true},  {"http://pool.example", false},
      {"http://127.0.0.1:8080", true},    {"http://127.4.5.6", true},        {"http://localhost:1", true},
      {"http://[::1]:9", true},           {"http://128.0.0.1", false},       {"http://127.0.0.1.example", false},
      {"ftp://pool.example", false},      {"pool.example", false},           {"", false},
  };
  for (const auto& [server, allowed] : cases) EXPECT_EQ(qlix_server_allowed(server), allowed) << server;
}

}  // namespace
}  // namespace kavri::server::qlix
