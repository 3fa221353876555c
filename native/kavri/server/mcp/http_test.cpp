/*
 * Pins down the text-level rules of the endpoint: which `authorization` headers yield a token,
 * what the 401 looks like, and how JSON-RPC envelopes are written. Each test compares exact
 * values, so a change of spelling or order in an answer shows up here.
 */
#include "kavri/server/mcp/http.hpp"

#include <gtest/gtest.h>

#include "kavri/server/mcp/jsonrpc.hpp"

namespace kavri::server::mcp {
namespace {

// An empty expected token means that the header was refused or held nothing usable;
// mcp_bearer_token does not tell these apart.
TEST(McpBearerToken, ReadsOnlyTheFirstExactBearerHeader) {
  struct Case {
    const char* name;
    auth::Headers headers;
    std::string token;
  };
  // Only the space after "Bearer" belongs to the scheme: "Bearer \tabc\t" leaves "\tabc\t", which
  // is trimmed to "abc". With two headers the first one decides even when it is unusable, so a
  // good second header does not rescue the request.
  const Case cases[] = {
      {"plain", {{"authorization", "Bearer abc"}}, "abc"},
      {"header name in any case", {{"Authorization", "Bearer abc"}}, "abc"},
      {"blanks around the token", {{"authorization", "Bearer   abc  "}}, "abc"},
      {"tab after the scheme", {{"authorization", "Bearer \tabc\t"}}, "abc"},
      {"lower-case scheme", {{"authorization", "bearer abc"}}, ""},
      {"scheme only", {{"authorization", "Bearer "}}, ""},
      {"scheme and blanks", {{"authorization", "Bearer    "}}, ""},
      {"no space after the scheme", {{"authorization", "Bearer"}}, ""},
      {"other scheme", {{"authorization", "Basic abc"}}, ""},
      {"non-ASCII byte", {{"authorization", "Bearer ab\xC3\xA9"}}, ""},
      {"control byte", {{"authorization", "Bearer ab\x01"}}, ""},
      {"missing", {{"content-type", "application/json"}}, ""},
      {"second header ignored", {{"authorization", "bearer abc"}, {"authorization", "Bearer def"}}, ""},
      {"first of two", {{"authorization", "Bearer abc"}, {"authorization", "Bearer def"}}, "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp_bearer_token(c.headers), c.token) << c.name;
}

TEST(McpUnauthorizedResponse, StatusHeadersAndBody) {
  const auto answer = mcp_unauthorized_response();
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.content_type, "application/json");
  // A vector comparison, so the order of the headers counts as well as their names and values.
  EXPECT_EQ(answer.headers, (std::vector<std::pair<std::string, std::string>>{{"cache-control", "no-store"},
                                                                             {"www-authenticate", "Bearer"}}));
  EXPECT_EQ(answer.body,
            R"({"error":"invalid_mcp_credential","message":"A valid provider-scoped MCP bearer credential is required."})");
}

TEST(JsonRpcEnvelopes, ExactText) {
  using support::Json;
  struct Case {
    Json envelope;
    std::string text;
  };
  // The ids cover null, text and a number, each of which must keep its JSON type. The last result
  // is built with "tools" before "b" yet is written with "b" first, which shows that nested
  // members are sorted too.
  const Case cases[] = {
      {build_jsonrpc_error(nullptr, kJsonRpcParseError, "Parse error"),
       R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {build_jsonrpc_error("req-1", -32601, "Method not found"),
       R"({"error":{"code":-32601,"message":"Method not found"},"id":"req-1","jsonrpc":"2.0"})"},
      {build_jsonrpc_result(7, Json::object()), R"({"id":7,"jsonrpc":"2.0","result":{}})"},
      {build_jsonrpc_result(nullptr, Json{{"tools", Json::array()}, {"b", 1}}),
       R"({"id":null,"jsonrpc":"2.0","result":{"b":1,"tools":[]}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::to_json_text(c.envelope), c.text);
}

}  // namespace
}  // namespace kavri::server::mcp
