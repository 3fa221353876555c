// The `/mcp` POST steps on their own: the credential check (it comes before the body is looked at), the
// parse error, and how a batch's responses make the answer.
#include "kavri/server/mcp/endpoint.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "kavri/server/automation/broker.hpp"
#include "kavri/server/mcp/http.hpp"
#include "kavri/support/clock.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::mcp {
namespace {

namespace asio = boost::asio;
using routes::HttpResponse;
using support::Json;

constexpr std::int64_t kEndpointStartMs = 1'767'225'600'000;

// Flattens a response into one comparable line: status, content type in brackets, headers in their
// order, body. The blank before the body is always written, so an empty 202 reads "202 [] " with a
// blank at its end.
std::string response_line(const HttpResponse& response) {
  std::string line = std::to_string(response.status) + " [" + response.content_type + "]";
  for (const auto& [name, value] : response.headers) line += " " + name + "=" + value;
  return line + " " + response.body;
}

// Gives each test a fresh registry with one issued credential under a manual clock, so that time
// passes only when a test advances it.
class McpPostTest : public ::testing::Test {
 protected:
  McpPostTest() {
    // The clock is set before the credential is issued, so that its lifetime counts from this
    // fixed start.
    clock_.set_unix_millis(kEndpointStartMs);
    set_mcp_environment_id(registry_, "env-1");
    set_mcp_endpoint(registry_, {"127.0.0.1", 40000});
    issued_ = issue_mcp_credential(registry_, "thread-1", "claudeAgent").value();
    // Drops the seven characters of "Bearer ", leaving the bare token so that tests can put other
    // schemes and blanks around it.
    token_ = issued_.authorization.substr(7);
  }
  std::variant<HttpResponse, McpBatch> post(std::string authorization, std::string_view body) {
    auth::Headers headers;
    // An empty text stands for a request without the header, not for a header with an empty value.
    if (!authorization.empty()) headers.emplace_back("authorization", std::move(authorization));
    return begin_mcp_post(registry_, headers, body);
  }
  // The whole answer of a POST made with the thread's credential.
  HttpResponse run(std::string_view body) {
    auto begun = post(issued_.authorization, body);
    // A refusal is already the whole answer, so no event loop is needed for it.
    if (auto* answer = std::get_if<HttpResponse>(&begun)) return *answer;
    HttpResponse out;
    bool done = false;
    asio::io_context io;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // The lambda works on locals of run() by reference; that holds because io.run() below
          // returns before they go out of scope.
          auto running = run_mcp_batch(broker_, std::move(std::get<McpBatch>(begun)));
          out = co_await std::move(running);
          done = true;
        },
        asio::detached);
    io.run();
    // The detached token drops an exception thrown by the coroutine, and io.run() also returns if
    // the coroutine is left waiting with no work pending. In both cases done stays false, which
    // tells a lost answer from a default one.
    EXPECT_TRUE(done);
    return out;
  }

  support::ManualClock clock_;
  // Must stay declared after clock_, which it refers to: members are built in declaration order
  // and destroyed in reverse.
  support::ScopedClock scoped_{clock_};
  McpRegistry registry_;
  IssuedMcpCredential issued_;
  std::string token_;
  std::shared_ptr<automation::AutomationBroker> broker_ = automation::new_automation_broker();
};

TEST_F(McpPostTest, OnlyTheThreadsOwnCredentialPasses) {
  // Comparing the whole line, headers included, shows that each refusal reads the same whatever
  // was wrong with the credential.
  const std::string refused = response_line(mcp_unauthorized_response());
  struct Case {
    const char* name;
    std::string authorization;
    std::string body;
  };
  // The last two bodies would give 400 if they were parsed, so their 401 proves that the
  // credential is checked first. The 'A' token has the proper length but was never issued, so
  // length alone does not pass.
  const Case cases[] = {
      {"no header", "", "{}"},
      {"the owner's token", "Bearer owner-token-0123456789", "{}"},
      {"a lower-case scheme", "bearer " + token_, "{}"},
      {"another token", "Bearer " + std::string(kMcpTokenLength, 'A'), "{}"},
      {"scheme alone", "Bearer ", "{}"},
      {"a malformed body without a credential", "", "{not json"},
      {"an empty body without a credential", "", ""},
  };
  for (const Case& c : cases) {
    auto begun = post(c.authorization, c.body);
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(begun)) << c.name;
    EXPECT_EQ(response_line(std::get<HttpResponse>(begun)), refused) << c.name;
  }
  // Extra blanks around the token are trimmed, so this still matches the issued one.
  auto passed = post("Bearer   " + token_ + "  ", R"({"id":1,"method":"ping"})");
  ASSERT_TRUE(std::holds_alternative<McpBatch>(passed));
  const McpBatch& batch = std::get<McpBatch>(passed);
  EXPECT_EQ(batch.caller, (McpCredential{"env-1", "thread-1", issued_.provider_session_id, "claudeAgent"}));
  EXPECT_EQ(batch.messages.size(), 1u);
}

TEST_F(McpPostTest, IdleCredentialIsRefusedOneMillisecondPastItsLifetime) {
  // Exactly at the limit the credential still passes; the limit is inclusive.
  clock_.advance_millis(86'400'000);
  EXPECT_TRUE(std::holds_alternative<McpBatch>(post(issued_.authorization, "{}")));  // and renewed
  // One millisecond over the limit even when counted from the POST just accepted, so a renewal
  // there cannot save it.
  clock_.advance_millis(86'400'001);
  auto refused = post(issued_.authorization, "{}");
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(refused));
  EXPECT_EQ(std::get<HttpResponse>(refused).status, 401);
}

TEST_F(McpPostTest, BatchAnswers) {
  struct Case {
    const char* name;
    const char* body;
    std::string answer;
  };
  // `[]` is valid JSON with no messages and gives 202, while an empty body is no JSON at all and
  // gives 400. In the mixed array, three messages yield two responses, "b" before "a", and the
  // failed method keeps its place without spoiling the other. An id that is present but null still
  // makes a request, so it is answered; only a message without an id goes unanswered.
  const Case cases[] = {
      {"empty body", "", R"(400 [application/json] {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"not JSON", "{\"id\":1,", R"(400 [application/json] {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"trailing data", "{} {}", R"(400 [application/json] {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"a number beyond a double", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":1e99999})",
       R"(400 [application/json] {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"empty array", "[]", "202 [] "},
      {"only a notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "202 [] "},
      {"only notifications in an array", R"([{"method":"a"},{"method":"b"}])", "202 [] "},
      {"a request", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"(200 [application/json] {"id":1,"jsonrpc":"2.0","result":{}})"},
      {"an array of one", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", R"(200 [application/json] {"id":1,"jsonrpc":"2.0","result":{}})"},
      {"two requests and a notification", R"([{"id":"b","method":"prompts/list"},{"method":"x"},{"id":"a","method":"nope"}])",
       R"(200 [application/json] [{"id":"b","jsonrpc":"2.0","result":{"prompts":[]}},{"error":{"code":-32601,"message":"Method not found: nope"},"id":"a","jsonrpc":"2.0"}])"},
      {"a null id", R"({"id":null,"method":"ping"})", R"(200 [application/json] {"id":null,"jsonrpc":"2.0","result":{}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(response_line(run(c.body)), c.answer) << c.name;
}

}  // namespace
}  // namespace kavri::server::mcp
