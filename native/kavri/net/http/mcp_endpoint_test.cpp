// `/mcp` over the real listener and router: agents' HTTP requests with their own credentials, and a
// preview host written as the interface would be (a socket on the interface framing) answering the tool
// calls the endpoint turns into automation requests.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <cctype>
#include <future>
#include <thread>

#include "kavri/net/http/router.hpp"
#include "kavri/net/http/server.hpp"
#include "kavri/net/testing/native_harness.hpp"
#include "kavri/server/automation/broker.hpp"
#include "kavri/server/mcp/registry.hpp"
#include "kavri/support/async/blocking_async.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using support::Json;

// The parts of a response that the tests compare. Header names are stored in lower case, so look
// them up that way.
struct AgentAnswer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
};

// One HTTP request as an agent's MCP client makes it, on a connection of its own.
AgentAnswer agent_request(std::uint16_t port, bhttp::verb verb, const std::string& authorization, std::string body) {
  // The calls below block and this context is never run, so the helper can be used from several
  // threads at once.
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  bhttp::request<bhttp::string_body> request{verb, "/mcp", 11};
  request.set(bhttp::field::host, "127.0.0.1");
  if (!authorization.empty()) request.set(bhttp::field::authorization, authorization);
  // Only a POST carries the body; for GET and DELETE the argument is ignored, which lets the table
  // of refusals pass the same one to each verb.
  if (verb == bhttp::verb::post) {
    request.set(bhttp::field::content_type, "application/json");
    request.set(bhttp::field::accept, "application/json, text/event-stream");
    request.body() = std::move(body);
    // Sets the content length from the body, so it has to follow the assignment.
    request.prepare_payload();
  }
  beast::error_code ec;
  // A body over the limit is answered from the head and the connection closed while the client may still be
  // writing: as a real client, take the broken write and read the answer that came first.
  bhttp::write(stream, request, ec);
  beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> response;
  bhttp::read(stream, buffer, response, ec);
  AgentAnswer answer{static_cast<int>(response.result_int()), response.body(), {}};
  // Names as the client compares them: without regard to case.
  for (const auto& field : response) {
    std::string name(field.name_string());
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A header that occurs more than once keeps its last value here.
    answer.headers[name] = std::string(field.value());
  }
  return answer;
}

// The interface window that hosts the preview, driven from the test thread.
class McpHostWindow {
 public:
  // Connects and completes the WebSocket handshake. These overloads throw, so a refused ticket
  // ends the test here and not at the first read.
  McpHostWindow(std::uint16_t port, const std::string& ticket) : ws_(io_) {
    ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws_.handshake("127.0.0.1", "/ws?wsTicket=" + ticket);
  }
  // Sends the request frame and returns without waiting; the id is what next_for later matches the
  // replies by.
  void call(int id, const std::string& method, Json payload) {
    Json frame{{"_tag", "Request"}, {"id", id}, {"tag", method}, {"payload", std::move(payload)}};
    ws_.write(asio::buffer(support::to_json_text(frame)));
  }
  // Blocks until a frame for this id arrives. Frames for other ids are dropped, not kept, so read
  // the values a test still needs from one stream before waiting on another id.
  Json next_for(int id) {
    for (;;) {
      beast::flat_buffer buffer;
      ws_.read(buffer);
      Json frame = support::parse_json(beast::buffers_to_string(buffer.data())).value();
      if (frame.is_object() && frame.value("requestId", Json()) == Json(id)) return frame;
    }
  }
  // A Chunk frame can carry several values. They are handed out one per call and the rest wait in
  // buffered_, which is not split by id, so one window should read values of one stream only.
  Json next_value(int id) {
    if (buffered_.empty()) {
      Json frame = next_for(id);
      EXPECT_EQ(frame["_tag"], "Chunk") << frame;
      for (auto& value : frame["values"]) buffered_.push_back(value);
    }
    Json value = buffered_.front();
    buffered_.erase(buffered_.begin());
    return value;
  }

 private:
  // Declared before the socket, which is built on it and has to be destroyed first.
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  std::vector<Json> buffered_;
};

// Runs the router on a loopback port with two server threads, while the test thread plays the
// agents and the preview host.
class McpEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port. This constructor also starts listening, so a client
    // can connect before the serving coroutine has run.
    acceptor_ = std::make_unique<tcp::acceptor>(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port_ = acceptor_->local_endpoint().port();
    // Does by hand the part of start_serving these tests need: the MCP endpoint is recorded, but
    // no background tasks start.
    server::mcp::set_mcp_endpoint(*state()->runtime.mcp, {"127.0.0.1", port_});
    asio::co_spawn(io_, http::serve_http(acceptor_.get(), http::build_router(state()), http::default_ws_loops()),
                   asio::detached);
    // Started after co_spawn, because run returns at once when the context has no work.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    asio::post(io_, [this] { acceptor_->close(); });
    io_.stop();
    // Joined before the members go away: the threads use io_ and the acceptor, and destroying a
    // joinable std::thread ends the program.
    for (auto& thread : threads_) thread.join();
    // Work on the blocking pools is not tied to the threads joined above, so it gets up to 20
    // seconds to finish while server_ still exists.
    ASSERT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
  }
  const std::shared_ptr<server::AppState>& state() const { return server_.state(); }

  // Returns the whole Authorization header value, with "Bearer " in front, so callers pass it on
  // unchanged.
  std::string issue(const std::string& thread) {
    return server::mcp::issue_mcp_credential(*state()->runtime.mcp, thread, "claudeAgent").value().authorization;
  }
  AgentAnswer post(const std::string& authorization, std::string body) {
    return agent_request(port_, bhttp::verb::post, authorization, std::move(body));
  }
  // Posts from a thread of its own, for calls that are not answered until the test thread has
  // replied as the host. Keep the future: its destructor waits for the request to end.
  std::future<AgentAnswer> post_later(const std::string& authorization, std::string body) {
    return std::async(std::launch::async, [this, authorization, body = std::move(body)] { return post(authorization, body); });
  }
  // Opens the window and registers it as a preview host. Request 1 stays open as the stream that
  // later carries the automation requests, and its first value holds the connection id that
  // respond has to send back.
  std::unique_ptr<McpHostWindow> open_host() {
    auto window = std::make_unique<McpHostWindow>(port_, state()->tickets.issue_ws_ticket(server::auth::OwnerPrincipal{}));
    window->call(1, "previewAutomation.connect", Json{{"clientId", "window-1"}, {"environmentId", "env-1"}});
    connection_ = window->next_value(1).value("connectionId", "");
    return window;
  }
  // Answers one automation request as the host, adding the client, connection and request ids to
  // the given result. It returns only after the server has replied to this call, so id must be one
  // the window has not used yet.
  void respond(McpHostWindow& window, int id, const Json& request, Json answer) {
    answer["clientId"] = "window-1";
    answer["connectionId"] = connection_;
    answer["requestId"] = request["requestId"];
    window.call(id, "previewAutomation.respond", std::move(answer));
    window.next_for(id);
  }

  // Members are destroyed in reverse order: the acceptor goes before its io context, and the
  // server state that the router works on goes last.
  testing::NativeTestState server_;
  asio::io_context io_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
  std::string connection_;
};

TEST_F(McpEndpointTest, RefusesEveryoneButAgentsWithTheirOwnCredential) {
  const std::string valid = issue("thread-1");
  const std::string session = "Bearer " + server_.new_session().session_id;
  // Each refused case must give this same text, so the answer does not tell a missing credential
  // from a wrong one.
  const std::string refusal =
      R"({"error":"invalid_mcp_credential","message":"A valid provider-scoped MCP bearer credential is required."})";
  struct Case {
    const char* name;
    bhttp::verb verb;
    std::string authorization;
  };
  // The lower-case case carries a valid credential and differs only in its scheme: substr(7) cuts
  // off "Bearer ", so the scheme is compared with regard to case.
  const Case cases[] = {
      {"no header", bhttp::verb::post, ""},
      {"the owner's token", bhttp::verb::post, "Bearer owner-token-0123456789"},
      {"a client session", bhttp::verb::post, session},
      {"lower-case scheme", bhttp::verb::post, "bearer " + valid.substr(7)},
      {"GET without", bhttp::verb::get, ""},
      {"DELETE with the owner's token", bhttp::verb::delete_, "Bearer owner-token-0123456789"},
  };
  for (const Case& c : cases) {
    AgentAnswer answer = agent_request(port_, c.verb, c.authorization, R"({"id":1,"method":"ping"})");
    EXPECT_EQ(answer.status, 401) << c.name;
    EXPECT_EQ(answer.body, refusal) << c.name;
    EXPECT_EQ(answer.headers["www-authenticate"], "Bearer") << c.name;
    EXPECT_EQ(answer.headers["cache-control"], "no-store") << c.name;
    EXPECT_EQ(answer.headers["content-type"], "application/json") << c.name;
  }

  // A body over 2 MiB is refused before anyone is asked who sent it; one just under passes on to the check.
  EXPECT_EQ(post("", std::string(3'000'000, ' ')).status, 413);
  // 2 * 1024 * 1024 = 2097152 bytes is exactly the limit and still passes the size check.
  EXPECT_EQ(post("", std::string(2'097'152, ' ')).status, 401);
  // With a valid credential the same blanks get as far as being parsed, and as they are not JSON
  // the answer is 400.
  EXPECT_EQ(post(valid, std::string(2'097'152, ' ')).status, 400);

  // GET offers no stream; DELETE ends nothing.
  const AgentAnswer get = agent_request(port_, bhttp::verb::get, valid, "");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.body, "");
  EXPECT_EQ(get.headers.count("allow"), 0u);
  EXPECT_EQ(agent_request(port_, bhttp::verb::delete_, valid, "").status, 202);
  AgentAnswer after = post(valid, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(after.status, 200);
  // The members come out in alphabetical order, id before jsonrpc, so whole bodies can be compared
  // as text.
  EXPECT_EQ(after.body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(after.headers["access-control-allow-origin"], "*");

  // Revoking the thread's credentials shuts it out.
  server::mcp::revoke_mcp_credentials(*state()->runtime.mcp, "thread-1");
  // The header that was answered with 200 a moment ago is now refused, so the credential is looked
  // up for each request.
  EXPECT_EQ(post(valid, R"({"id":1,"method":"ping"})").status, 401);
}

// A stranger's POST announcing a large body gets the refusal at once, from its head: the body is never sent
// here, and the server does not wait for it. An agent's own request still has its body read and run.
TEST_F(McpEndpointTest, RefusesAStrangerFromTheHeadWithoutReadingTheBody) {
  const std::string valid = issue("thread-1");
  const std::string session = "Bearer " + server_.new_session().session_id;
  // 1 MiB is below the 2 MiB limit, so the refusal has to come from the credential check and not
  // from the size.
  const std::string announced = "content-length: " + std::to_string(1024 * 1024) + "\r\n";
  const std::string refusal =
      R"({"error":"invalid_mcp_credential","message":"A valid provider-scoped MCP bearer credential is required."})";
  struct Case {
    const char* name;
    std::string authorization;
    std::string framing;
  };
  const Case cases[] = {
      {"no header", "", announced},
      {"a wrong credential", "Bearer not-an-agent-credential", announced},
      {"the owner's token", "Bearer owner-token-0123456789", announced},
      {"a client session", session, announced},
      {"a chunked body", "", "transfer-encoding: chunked\r\n"},
  };
  asio::io_context io;
  std::vector<tcp::socket> sockets;
  for (const Case& c : cases) {
    // The reference is used only within this round, because a growing vector moves its sockets.
    tcp::socket& socket = sockets.emplace_back(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    std::string head = "POST /mcp HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\n" + c.framing;
    if (!c.authorization.empty()) head += "authorization: " + c.authorization + "\r\n";
    // The empty line ends the head and no body follows, so a server that waited for one would
    // leave the read below hanging. All the heads are sent before the first answer is read, which
    // keeps five unfinished requests open side by side.
    asio::write(socket, asio::buffer(head + "\r\n"));
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const char* name = cases[i].name;
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> answer;
    beast::error_code ec;
    bhttp::read(sockets[i], buffer, answer, ec);
    ASSERT_FALSE(ec) << name << ": " << ec.message();
    EXPECT_EQ(answer.result_int(), 401) << name;
    EXPECT_EQ(answer.body(), refusal) << name;
    EXPECT_EQ(answer[bhttp::field::www_authenticate], "Bearer") << name;
    EXPECT_EQ(answer[bhttp::field::cache_control], "no-store") << name;
    EXPECT_EQ(answer[bhttp::field::access_control_allow_origin], "*") << name;
    // The announced body was not read, so the connection cannot be reused: bytes arriving later
    // would be taken for a new request.
    EXPECT_FALSE(answer.keep_alive()) << name;
    // Then the connection ends: nothing more is read from it.
    char rest[64];
    // End of file stands for an orderly close; a reset connection would give a different error and
    // fail the check.
    sockets[i].read_some(asio::buffer(rest), ec);
    EXPECT_EQ(ec, asio::error::eof) << name;
  }

  // The agent's head is followed by its body, which the server reads and runs as before.
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  asio::write(stream, asio::buffer("POST /mcp HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\n"
                                   "authorization: " + valid + "\r\ncontent-length: " + std::to_string(ping.size()) +
                                   "\r\n\r\n"));
  // Written apart from the head, so the server can judge the credential before the body is there.
  asio::write(stream, asio::buffer(ping));
  beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> answer;
  bhttp::read(stream, buffer, answer);
  EXPECT_EQ(answer.result_int(), 200);
  EXPECT_EQ(answer.body(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
  // Unlike after a refusal, the body was read to its end, so the connection is fit for another
  // request.
  EXPECT_TRUE(answer.keep_alive());
}

TEST_F(McpEndpointTest, AToolCallIsAnsweredByThePreviewHost) {
  const std::string agent = issue("thread-1");
  auto window = open_host();
  // A batch of three gets two answers, because the notification has no id. It is posted from
  // another thread, as the reply comes only after the click has been answered below.
  auto clicked = post_later(agent, R"([{"jsonrpc":"2.0","method":"notifications/initialized"},
      {"jsonrpc":"2.0","id":"c1","method":"tools/call","params":{"name":"preview_click","arguments":{"locator":"text=Go","timeoutMs":2500}}},
      {"jsonrpc":"2.0","id":"p","method":"ping"}])");
  Json item = window->next_value(1);
  ASSERT_EQ(item["type"], "request");
  const Json request = item["request"];
  EXPECT_EQ(request["operation"], "click");
  // The agent's timeout appears twice: as a field of the request itself and, unchanged, within the
  // input.
  EXPECT_EQ(request["timeoutMs"], 2500);
  EXPECT_EQ(request["threadId"], "thread-1");
  EXPECT_EQ(request["input"], (Json{{"locator", "text=Go"}, {"timeoutMs", 2500}}));
  respond(*window, 2, request, Json{{"ok", true}, {"result", {{"clicked", true}}}});
  const AgentAnswer answer = clicked.get();
  EXPECT_EQ(answer.status, 200);
  // The host's "clicked" value does not reach the agent, which gets an empty object for a click.
  // The answers keep the order of the batch, and the ping is delivered together with the click.
  EXPECT_EQ(answer.body,
            R"([{"id":"c1","jsonrpc":"2.0","result":{"content":[{"text":"{}","type":"text"}],"isError":false,"structuredContent":{}}},)"
            R"({"id":"p","jsonrpc":"2.0","result":{}}])");

  // While one agent's call waits for the host, the server goes on answering others.
  auto waiting = post_later(agent, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"preview_snapshot"}})");
  // Once the request has arrived here, the first agent's call is known to be in progress and stays
  // open until respond.
  const Json snapshot = window->next_value(1)["request"];
  const std::string other = issue("thread-2");
  // Has to complete before the snapshot is answered; if the waiting call held up the server, this
  // line would not return.
  EXPECT_EQ(post(other, R"({"jsonrpc":"2.0","id":3,"method":"ping"})").status, 200);
  respond(*window, 3, snapshot, Json{{"ok", true}, {"result", {{"screenshot", "data:image/png;base64,AA"}, {"title", "App"}}}});
  // The screenshot is left out of this result and the title is passed on twice: as JSON text
  // within the content, hence the escaped quotes, and as structured content.
  EXPECT_EQ(waiting.get().body,
            R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"{\"title\":\"App\"}","type":"text"}],"isError":false,"structuredContent":{"title":"App"}}})");
}

}  // namespace
}  // namespace kavri::net
