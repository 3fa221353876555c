// The listener over real loopback sockets, with a Beast client: keep-alive HTTP, HEAD, the socket
// upgrade with its refusals, socket limits and the read contract of the real socket.
#include "kavri/net/http/server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <boost/asio/write.hpp>
#include <mutex>
#include <thread>

#include "kavri/net/http/listener.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::net::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// Runs serve_http on a loopback port with stub route handlers and echo loops, and drives it from
// the test thread through blocking client sockets. ListenerTest's SetUp wires state, router and
// loops together and starts the I/O threads; the derived fixtures change the limits alone. The
// loops report what they saw through a shared LoopLog, which saw() polls, because a loop ends on
// an I/O thread some time after the client's last call returns. The ConnectionRegistry tests at
// the end leave the listener out and call the table directly on socket pairs. The token here
// becomes the server's own in SetUp, and the socket tests send it to be let in.
constexpr std::string_view kListenerOwner = "owner-token-for-the-listener-test";

// What the test connection loops saw, shared with the test thread.
struct LoopLog {
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// Echoes text messages; "wait" first races a read against a short timer, which cancels the read, and
// then says "ready" (a message sent after that must still arrive).
asio::awaitable<void> echo_loop(std::shared_ptr<WsConnection> socket, std::shared_ptr<LoopLog> log, std::string name) {
  using namespace asio::experimental::awaitable_operators;
  log->add(name + " open");
  for (;;) {
    // The end of a socket arrives as a message kind: "closed" after a closing handshake, "error"
    // when the connection failed or broke a limit. Returning then lets run_upgraded go on to
    // finish() and give the connection's place back.
    WsMessage message = co_await socket->read();
    if (message.kind == WsMessage::Kind::closed || message.kind == WsMessage::Kind::error) {
      log->add(name + (message.kind == WsMessage::Kind::closed ? " closed" : " error"));
      co_return;
    }
    if (message.payload == "wait") {
      asio::steady_timer timer(socket->executor(), std::chrono::milliseconds(50));
      auto read = socket->read();
      auto timed = timer.async_wait(asio::use_awaitable);
      // The left operand has index 0, so index 1 means the timer won. operator|| then cancels the
      // read and waits until it has ended before giving its result, so the read() at the top of
      // the loop does not overlap with the cancelled one.
      auto race = std::move(read) || std::move(timed);
      auto first = co_await std::move(race);
      log->add(first.index() == 0 ? "read won" : "timer won");
      co_await socket->write_text("ready");
      continue;
    }
    if (message.payload == "bye") {
      // The loop reads again after closing instead of returning, so the end of the socket still
      // comes through as a closed message and " closed" gets logged.
      co_await socket->close(4000, "done");
      continue;
    }
    co_await socket->write_text(name + ":" + message.payload);
  }
}

class ListenerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which SetUp reads back. This constructor also binds
  // and listens, so a client can connect before the accept loop has run; the connection waits in
  // the backlog.
  ListenerTest() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
  // Called from SetUp, not from the constructor: while the base is being constructed a virtual
  // call would reach this version and miss the derived fixture's override.
  virtual ServeLimits limits() const { return {}; }
  void SetUp() override {
    server::ServerIdentity identity;
    identity.state_dir = dir_.path();
    identity.server_token = std::string(kListenerOwner);
    state_ = server::build_server_state(server::ServerRuntime{}, identity);
    // The router asks for its handlers by name and gets a stub for the few names the tests need.
    // The directory is captured by value, so the handlers do not depend on the fixture's members.
    auto router = std::make_shared<const Router>(state_, [dir = dir_.path()](std::string_view name) -> RouteHandler {
      if (name == "handle_ws_upgrade") return route_ws_upgrade;
      // The return type is spelled out because a lambda that does nothing but throw would be
      // deduced to return void. The exception leaves through run_blocking and becomes
      // failed_answer's 500.
      if (name == "handle_auth_session")
        return [](server::AppState&, const HttpRequest&) -> RouteResult { throw std::runtime_error("boom"); };
      if (name == "handle_environment_descriptor")
        return [](server::AppState&, const HttpRequest&) {
          RouteResult result;
          result.response.content_type = "application/json";
          result.response.body = R"({"environmentId":"e"})";
          return result;
        };
      if (name == "handle_get_asset")
        // A file answer: "whole" announces the file's size, "short" more than the file holds.
        return [dir](server::AppState&, const HttpRequest& request) {
          RouteResult result;
          const auto path = dir / "served.bin";
          // The comparison adds 0 or 1 to the real size: for a file of 700000 bytes, "short"
          // announces 700001. file_size throws when served.bin is missing, so a test that wants
          // the file answer has to write it first.
          result.response.file_size = std::filesystem::file_size(path) + (request.path_params.at("token") == "short");
          result.response.file = std::make_shared<const support::Fd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
          return result;
        };
      if (name == "handle_create_pairing_token")
        return [](server::AppState&, const HttpRequest& request) {
          // Echoing the body's size shows that the whole body reached the handler, not merely that
          // the request was routed.
          RouteResult result;
          result.response.body = "read " + std::to_string(request.body.size());
          return result;
        };
      // A route whose name has no stub above answers a bare 404.
      return [](server::AppState&, const HttpRequest&) { return RouteResult{HttpResponse{404, "", "", {}}, {}}; };
    });
    // Both framings run the same echo under different names, so the prefix of a reply and of a
    // logged event tells which loop run_upgraded picked. Each lambda holds its own reference to
    // the log.
    WsLoops loops{
        .native = [log = log_](std::shared_ptr<WsConnection> socket, std::shared_ptr<server::AppState>,
                               server::auth::AuthPrincipal) { return echo_loop(std::move(socket), log, "native"); },
        .interface = [log = log_](std::shared_ptr<WsConnection> socket, std::shared_ptr<server::AppState>,
                                  server::auth::AuthPrincipal) { return echo_loop(std::move(socket), log, "interface"); },
    };
    port_ = acceptor_.local_endpoint().port();
    // Spawned before the threads start: run() returns at once on a context without work, and the
    // accept loop is the work that keeps both threads in it.
    asio::co_spawn(io_, serve_http(&acceptor_, router, loops, limits()), asio::detached);
    // Two threads let handlers of different connections run at the same time, while the strand
    // serve_http makes for each connection keeps that connection's own steps in sequence.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    asio::post(io_, [this] { acceptor_.close(); });
    // stop() makes run() return even with connections still open. The threads must be joined
    // before the fixture goes, as destroying a joinable std::thread terminates the process.
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }

  tcp::socket connect() {
    tcp::socket socket(client_io_);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    return socket;
  }

  // Opens a socket at `target`; on refusal the HTTP answer is in `refusal`.
  std::unique_ptr<websocket::stream<tcp::socket>> open_ws(const std::string& target, websocket::response_type& answer) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(connect());
    beast::error_code ec;
    ws->handshake(answer, "127.0.0.1", target, ec);
    if (ec) return nullptr;
    return ws;
  }

  // Waits until the loops have logged `event`.
  bool saw(const std::string& event) {
    // Gives up after 500 polls of 10 ms, about five seconds, so an event that does not come fails
    // the test instead of hanging it.
    for (int i = 0; i < 500; ++i) {
      const auto events = log_->snapshot();
      if (std::ranges::find(events, event) != events.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  server::testing::TempDir dir_;
  std::shared_ptr<server::AppState> state_;
  std::shared_ptr<LoopLog> log_ = std::make_shared<LoopLog>();
  asio::io_context io_;
  // Not run by any thread: the clients use blocking calls alone, which need no running context. It
  // is kept apart from io_ so that client sockets do not depend on the server's threads.
  asio::io_context client_io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

TEST_F(ListenerTest, ServesKeepAliveRequestsAndLeavesOutTheBodyOfHead) {
  beast::tcp_stream stream(connect());
  // One buffer serves all reads of a connection, because a read may take in bytes beyond the
  // message it parses, and a fresh buffer would lose them.
  beast::flat_buffer buffer;

  bhttp::request<bhttp::empty_body> get{bhttp::verb::get, "/.well-known/kavricode/environment", 11};
  get.set(bhttp::field::host, "127.0.0.1");
  bhttp::write(stream, get);
  bhttp::response<bhttp::string_body> got;
  bhttp::read(stream, buffer, got);
  EXPECT_EQ(got.result_int(), 200);
  EXPECT_EQ(got.body(), R"({"environmentId":"e"})");
  EXPECT_EQ(got[bhttp::field::content_type], "application/json");
  EXPECT_EQ(got[bhttp::field::access_control_allow_origin], "*");
  EXPECT_TRUE(got.keep_alive());

  bhttp::request<bhttp::empty_body> head{bhttp::verb::head, "/.well-known/kavricode/environment", 11};
  head.set(bhttp::field::host, "127.0.0.1");
  bhttp::write(stream, head);
  bhttp::response_parser<bhttp::empty_body> head_parser;
  // Without skip the parser would believe the content-length and wait for 21 bytes that a HEAD
  // answer does not carry.
  head_parser.skip(true);
  bhttp::read(stream, buffer, head_parser);
  EXPECT_EQ(head_parser.get().result_int(), 200);
  // The length of the body GET returned, {"environmentId":"e"}: 15 for the quoted name, 3 for the
  // quoted value, and 3 for the braces and the colon. write_answer announces it from the body it
  // then leaves out.
  EXPECT_EQ(head_parser.get()[bhttp::field::content_length], "21");

  // The same connection still serves: a HEAD answer sent no body bytes.
  bhttp::request<bhttp::empty_body> options{bhttp::verb::options, "/anything", 11};
  options.set(bhttp::field::host, "127.0.0.1");
  options.keep_alive(false);
  bhttp::write(stream, options);
  bhttp::response<bhttp::string_body> preflight;
  bhttp::read(stream, buffer, preflight);
  EXPECT_EQ(preflight.result_int(), 200);
  EXPECT_EQ(preflight[bhttp::field::access_control_allow_methods], "GET,POST,DELETE,OPTIONS");
  EXPECT_EQ(preflight.count(bhttp::field::allow), 0u);
}

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// This process's socket whose peer is the given loopback port: the server's side of a test connection.
int server_side_of(std::uint16_t peer_port) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in peer{};
    // Set again for every descriptor, since getpeername overwrites it with the size of the address
    // it found.
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == peer_port)
      return fd;
  }
  return -1;
}

TEST(KeepFromChildren, TheListenerAndEveryAcceptedSocketCloseOnExec) {
  asio::io_context io;
  // Goes through bind_listener because the fixture opens its acceptor by itself and so would not
  // show what the real listening socket is given.
  auto acceptor = bind_listener(io.get_executor(), "127.0.0.1", 0);
  ASSERT_TRUE(acceptor);
  EXPECT_TRUE(close_on_exec((*acceptor)->native_handle()));
}

TEST_F(ListenerTest, AcceptedConnectionsAreNotInheritedByChildren) {
  beast::tcp_stream stream(connect());
  bhttp::request<bhttp::empty_body> get{bhttp::verb::get, "/.well-known/kavricode/environment", 11};
  get.set(bhttp::field::host, "127.0.0.1");
  bhttp::write(stream, get);
  beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> got;
  bhttp::read(stream, buffer, got);  // answered: the server has accepted it
  const int accepted = server_side_of(stream.socket().local_endpoint().port());
  ASSERT_GE(accepted, 0);
  EXPECT_TRUE(close_on_exec(accepted));
}

TEST_F(ListenerTest, LogsRequestsByMethodAndPathNeverTheQuery) {
  // serve_connection logs requests at debug, so a higher level would capture none of them. It logs
  // before the handler runs, hence the line is already there once the answer has been read.
  support::log::Capture capture(*support::log::Filter::parse("debug"));
  beast::tcp_stream stream(connect());
  bhttp::request<bhttp::empty_body> get{bhttp::verb::get, "/ws?protocol=1&token=secret-in-the-query", 11};
  get.set(bhttp::field::host, "127.0.0.1");
  get.set(bhttp::field::authorization, "Bearer secret-in-a-header");
  bhttp::write(stream, get);
  beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> got;
  bhttp::read(stream, buffer, got);
  EXPECT_EQ(got.result_int(), 400);  // not an upgrade
  bhttp::request<bhttp::empty_body> asset{bhttp::verb::get, "/api/assets/secret-signed-token/picture.png", 11};
  asset.set(bhttp::field::host, "127.0.0.1");
  bhttp::write(stream, asset);
  bhttp::response<bhttp::string_body> asset_answer;
  bhttp::read(stream, buffer, asset_answer);
  const auto lines = capture.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.find("request method=GET path=/ws") != std::string::npos;
  })) << ::testing::PrintToString(lines);
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.find("request method=GET path=/api/assets/{token}") != std::string::npos;
  })) << ::testing::PrintToString(lines);
  // Checks all captured lines, not just the request lines. The word is planted in the query, in a
  // header and in the asset path, so a leak from any of the three shows.
  for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(ListenerTest, SendsAFileAnswerFromTheFileAndEndsTheConnectionWhenTheFileFallsShort) {
  // Larger than one piece read from the file and not a multiple of it.
  std::string bytes(700'000, 'x');
  // Marks every 4096th byte with a letter from a cycle of 26. Pieces are 262144 bytes, or 64
  // marks, so the three pieces start with 'a', 'm' (64 % 26 = 12) and 'y' (128 % 26 = 24); a
  // repeated or misplaced piece changes the content, which plain 'x' would hide.
  for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>('a' + i / 4096 % 26);
  std::ofstream(dir_.path() / "served.bin", std::ios::binary) << bytes;
  beast::tcp_stream stream(connect());
  beast::flat_buffer buffer;
  // All three go over one connection. The GET after the HEAD would fail to parse if the HEAD had
  // been followed by file bytes.
  for (const auto verb : {bhttp::verb::get, bhttp::verb::head, bhttp::verb::get}) {
    bhttp::request<bhttp::empty_body> get{verb, "/api/assets/whole", 11};
    get.set(bhttp::field::host, "127.0.0.1");
    bhttp::write(stream, get);
    bhttp::response_parser<bhttp::string_body> parser;
    parser.skip(verb == bhttp::verb::head);
    bhttp::read(stream, buffer, parser);
    EXPECT_EQ(parser.get().result_int(), 200);
    EXPECT_EQ(parser.get()[bhttp::field::content_length], std::to_string(bytes.size()));
    EXPECT_EQ(parser.get().body(), verb == bhttp::verb::head ? "" : bytes);
    EXPECT_TRUE(parser.get().keep_alive());
  }
  // The head announces 700001 bytes. After 700000 the next pread finds nothing, write_file_body
  // returns false and the connection closes. The status has long been sent by then, so an early
  // end is the one sign the client can get, and it reads as partial_message.
  bhttp::request<bhttp::empty_body> get{bhttp::verb::get, "/api/assets/short", 11};
  get.set(bhttp::field::host, "127.0.0.1");
  bhttp::write(stream, get);
  bhttp::response<bhttp::string_body> got;
  beast::error_code error;
  bhttp::read(stream, buffer, got, error);
  EXPECT_EQ(error, bhttp::error::partial_message);
}

TEST_F(ListenerTest, AThrowingHandlerAnswers500AndTheConnectionGoesOn) {
  beast::tcp_stream stream(connect());
  beast::flat_buffer buffer;
  // The throwing route comes first, so the second answer on the same stream shows that the
  // connection outlived the exception. Both must carry the CORS header, the 500 getting its own
  // from failed_answer.
  for (const char* target : {"/api/auth/session", "/.well-known/kavricode/environment"}) {
    bhttp::request<bhttp::empty_body> get{bhttp::verb::get, target, 11};
    get.set(bhttp::field::host, "127.0.0.1");
    bhttp::write(stream, get);
    bhttp::response<bhttp::string_body> got;
    bhttp::read(stream, buffer, got);
    EXPECT_EQ(got.result_int(), std::string_view(target) == "/api/auth/session" ? 500 : 200) << target;
    EXPECT_EQ(got[bhttp::field::access_control_allow_origin], "*");
  }
}

TEST_F(ListenerTest, UpgradesToTheFramingTheDecisionChose) {
  websocket::response_type answer;
  auto native = open_ws("/ws?protocol=1&token=" + std::string(kListenerOwner), answer);
  ASSERT_TRUE(native);
  EXPECT_EQ(answer.result_int(), 101);
  EXPECT_EQ(answer.count(bhttp::field::sec_websocket_protocol), 0u);
  EXPECT_EQ(answer[bhttp::field::access_control_allow_origin], "*");
  native->write(asio::buffer(std::string("hi")));
  beast::flat_buffer buffer;
  native->read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "native:hi");

  const std::string ticket = state_->tickets.issue_ws_ticket(server::auth::OwnerPrincipal{});
  // Without protocol=1 a ticket leads to the interface framing, where the owner token with
  // protocol=1 led to the native one.
  auto interface = open_ws("/ws?wsTicket=" + ticket, answer);
  ASSERT_TRUE(interface);
  interface->write(asio::buffer(std::string("hi")));
  beast::flat_buffer second;
  interface->read(second);
  EXPECT_EQ(beast::buffers_to_string(second.data()), "interface:hi");

  // The same ticket a second time: the first upgrade used it up, so this one is refused as
  // unauthorised.
  EXPECT_FALSE(open_ws("/ws?wsTicket=" + ticket, answer));
  EXPECT_EQ(answer.result_int(), 401);
  EXPECT_EQ(answer[bhttp::field::content_type], "text/plain; charset=utf-8");

  // The token is valid, but without protocol=1 it gets 426 rather than 401: the credential is
  // accepted and the way of asking is not.
  EXPECT_FALSE(open_ws("/ws?token=" + std::string(kListenerOwner), answer));
  EXPECT_EQ(answer.result_int(), 426);

  native->close(websocket::close_code::normal);
  EXPECT_TRUE(saw("native closed"));
}

TEST_F(ListenerTest, ACancelledReadLosesNoMessageAndCloseEndsTheSocket) {
  websocket::response_type answer;
  auto ws = open_ws("/ws?protocol=1&token=" + std::string(kListenerOwner), answer);
  ASSERT_TRUE(ws);
  ws->write(asio::buffer(std::string("wait")));
  beast::flat_buffer buffer;
  // "ready" is sent after the timer has won and the read has been cancelled, so receiving it
  // proves that the next message is sent to a socket with a cancelled read behind it.
  ws->read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "ready");
  EXPECT_TRUE(saw("timer won"));
  // A websocket read appends to its buffer, so without this the next comparison would see "ready"
  // in front of the new text.
  buffer.clear();
  ws->write(asio::buffer(std::string("after")));
  ws->read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "native:after");

  ws->write(asio::buffer(std::string("bye")));
  buffer.clear();
  beast::error_code ec;
  ws->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws->reason().code, 4000);
  EXPECT_EQ(std::string(ws->reason().reason.c_str()), "done");
  EXPECT_TRUE(saw("native closed")) << ::testing::PrintToString(log_->snapshot());
}

TEST_F(ListenerTest, AMessageOverTheLimitEndsTheConnection) {
  websocket::response_type answer;
  auto ws = open_ws("/ws?protocol=1&token=" + std::string(kListenerOwner), answer);
  ASSERT_TRUE(ws);
  // 65 frames of 1 MiB make one message just over 64 MiB.
  const std::string chunk(1024 * 1024, 'x');
  beast::error_code ec;
  ws->binary(true);
  // The first argument marks the last frame, so the 65 frames stay one message. Each is 1 MiB,
  // well under the frame limit the next test crosses, which leaves the total of 65 MiB as the
  // reason for the refusal. The loop stops on an error because the server may hang up while the
  // client is still writing.
  for (int i = 0; i < 65 && !ec; ++i) ws->write_some(i == 64, asio::buffer(chunk), ec);
  EXPECT_TRUE(saw("native error"));
  beast::flat_buffer buffer;
  ws->read(buffer, ec);
  EXPECT_TRUE(ec);
  // The close frame can be lost when the server ends a connection that still has input on its way.
  // The code is therefore compared only when the frame arrived; any other error also counts as an
  // end.
  if (ec == websocket::error::closed) {
    EXPECT_EQ(ws->reason().code, websocket::close_code::too_big);
  }
}

TEST_F(ListenerTest, AFrameOverTheLimitEndsTheConnectionThoughTheMessageWouldFit) {
  websocket::response_type answer;
  auto ws = open_ws("/ws?protocol=1&token=" + std::string(kListenerOwner), answer);
  ASSERT_TRUE(ws);
  // Beast would otherwise split the write into smaller frames and the frame limit would not be
  // reached. One frame of 16 MiB and one byte is far below the 64 MiB allowed for a message.
  ws->auto_fragment(false);
  ws->binary(true);
  const std::string frame(16 * 1024 * 1024 + 1, 'x');
  beast::error_code ec;
  ws->write(asio::buffer(frame), ec);
  EXPECT_TRUE(saw("native error"));
  beast::flat_buffer buffer;
  ws->read(buffer, ec);
  EXPECT_TRUE(ec);
}

// Sends `head` as is and reads one answer; the body, when any, is never sent.
bhttp::response<bhttp::string_body> answer_to_head(tcp::socket socket, const std::string& head) {
  asio::write(socket, asio::buffer(head));
  beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> got;
  beast::error_code ec;
  bhttp::read(socket, buffer, got, ec);
  EXPECT_FALSE(ec) << ec.message();
  return got;
}

TEST_F(ListenerTest, BodiesAreLimitedPerRouteAndDecidedFromTheHead) {
  // Only announced in the content-length and never sent. A server that tried to read the body
  // first would send no answer until its body timeout, so a prompt one shows the decision came
  // from the head.
  constexpr std::size_t k63MiB = 63u * 1024 * 1024;
  const std::string length = "content-length: " + std::to_string(k63MiB) + "\r\n\r\n";
  // Over an auth route's limit: 413 at once, the body never read.
  auto big = answer_to_head(connect(), "POST /api/auth/pairing-token HTTP/1.1\r\nhost: h\r\n" + length);
  EXPECT_EQ(big.result_int(), 413);
  EXPECT_FALSE(big.keep_alive());
  // An unknown path: 404 without reading the body.
  auto unknown = answer_to_head(connect(), "POST /nowhere HTTP/1.1\r\nhost: h\r\n" + length);
  EXPECT_EQ(unknown.result_int(), 404);
  EXPECT_EQ(unknown[bhttp::field::access_control_allow_origin], "*");
  EXPECT_FALSE(unknown.keep_alive());

  beast::tcp_stream stream(connect());
  beast::flat_buffer buffer;
  // Within the limit the body reaches the handler and the connection goes on.
  bhttp::request<bhttp::string_body> small{bhttp::verb::post, "/api/auth/pairing-token", 11};
  small.set(bhttp::field::host, "h");
  // Exactly the limit: serve_connection refuses an announced length that is greater than the
  // limit, so an equal one passes.
  small.body() = std::string(kSmallBodyMax, 'x');
  small.prepare_payload();
  bhttp::write(stream, small);
  bhttp::response<bhttp::string_body> got;
  bhttp::read(stream, buffer, got);
  EXPECT_EQ(got.body(), "read " + std::to_string(kSmallBodyMax));
  EXPECT_TRUE(got.keep_alive());
  // A chunked body without a length is cut at the limit.
  bhttp::request<bhttp::string_body> chunked{bhttp::verb::post, "/api/auth/pairing-token", 11};
  chunked.set(bhttp::field::host, "h");
  chunked.body() = std::string(kSmallBodyMax + 1, 'x');
  // Chunked coding announces no length, so the check on the head has nothing to compare. The
  // parser's own body_limit stops the read once the body passes the limit, here by one byte.
  chunked.chunked(true);
  bhttp::write(stream, chunked);
  bhttp::response<bhttp::string_body> cut;
  bhttp::read(stream, buffer, cut);
  EXPECT_EQ(cut.result_int(), 413);
}

TEST(RouteTable, EveryPostRouteOfTheAuthApiTakesOnlyASmallBody) {
  // The limits come from the route table, and no handler is called here, so a null state and empty
  // handlers are enough.
  auto router = std::make_shared<const Router>(nullptr, [](std::string_view) -> RouteHandler { return {}; });
  EXPECT_EQ(router->body_limit("POST", "/api/auth/websocket-ticket"), kSmallBodyMax);
  EXPECT_EQ(router->body_limit("POST", "/oauth/token"), kSmallBodyMax);
  EXPECT_EQ(router->body_limit("POST", "/api/auth/clients/revoke"), kSmallBodyMax);
  EXPECT_EQ(router->body_limit("GET", "/api/orchestration/shell"), kNoBody);
  EXPECT_EQ(router->body_limit("POST", "/api/orchestration/shell"), kNoBody);  // 405
  EXPECT_EQ(router->body_limit("POST", "/nowhere"), kNoBody);                  // 404
  EXPECT_EQ(router->body_limit("OPTIONS", "/oauth/token"), kNoBody);
  for (const RouteSpec& spec : kRouteTable) EXPECT_LE(spec.body_limit, kAgentBodyMax) << spec.pattern;
}

class LimitedListenerTest : public ListenerTest {
 protected:
  ServeLimits limits() const override {
    ServeLimits l;
    l.max_connections = 2;
    // Short enough that the header deadline falls well inside the three seconds the test allows
    // for the close.
    l.header_timeout = std::chrono::milliseconds(300);
    return l;
  }
};

// Reads until the server closes; true when it did within `within`.
bool closed_by_server(tcp::socket& socket, std::chrono::milliseconds within) {
  const auto start = std::chrono::steady_clock::now();
  char sink[256];
  // The reads block, so the loop leaves on the server's close or reset, and the time that took is
  // then compared with `within`.
  beast::error_code ec;
  while (!ec) socket.read_some(asio::buffer(sink), ec);
  return std::chrono::steady_clock::now() - start < within;
}

TEST_F(LimitedListenerTest, HeadersThatDoNotArriveInTimeAreCutOff) {
  tcp::socket slow = connect();
  // The empty line that ends a head is missing, so the server keeps waiting for more headers. The
  // deadline covers the whole head, and the bytes already sent do not extend it.
  asio::write(slow, asio::buffer(std::string("GET /.well-known/kavricode/environment HTTP/1.1\r\nhost: h\r\n")));
  EXPECT_TRUE(closed_by_server(slow, std::chrono::seconds(3)));
  tcp::socket silent = connect();
  EXPECT_TRUE(closed_by_server(silent, std::chrono::seconds(3)));
}

// Whether the server has closed the connection (read end or reset) within `within`; false when it is still
// open then.
bool closed_within(tcp::socket& socket, std::chrono::milliseconds within) {
  socket.non_blocking(true);
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::vector<char> sink(64 * 1024);  // an answer may still be on its way before the end
  for (;;) {
    beast::error_code ec;
    socket.read_some(asio::buffer(sink), ec);
    // On a non-blocking socket would_block only means that nothing has arrived yet; any other
    // error is the end. Bytes that do arrive are dropped and the next read follows without a
    // pause.
    if (ec && ec != asio::error::would_block) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

const std::string kEnvironmentHead = "GET /.well-known/kavricode/environment HTTP/1.1\r\nhost: h\r\n\r\n";

class TwoPlaceListenerTest : public ListenerTest {
 protected:
  ServeLimits limits() const override {
    ServeLimits l;
    // The header timeout stays at its default of 10 s, so a connection that closes within the two
    // seconds used below was cut to make room and did not simply run out of time.
    l.max_connections = 2;
    return l;
  }
};

TEST_F(TwoPlaceListenerTest, AConnectionWaitingForItsRequestGivesItsPlaceToANewOne) {
  tcp::socket silent = connect();
  // Lets the server admit this one first, because the order of admission decides which has waited
  // longest. On the table's clock silent gets 0 and trickling 1; the third connection finds two
  // open, the cap, and silent goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  tcp::socket trickling = connect();
  // Part of a head changes nothing: the entry counts as waiting until the request is in, so this
  // connection could be cut too and is spared just because it began later.
  asio::write(trickling, asio::buffer(std::string("GET /.well-known/kavricode/environment HTTP/1.1\r\nx-slow: ")));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Served at once, long before the held connections' heads are due; the one that waited longest was cut.
  EXPECT_EQ(answer_to_head(connect(), kEnvironmentHead).result_int(), 200);
  EXPECT_TRUE(closed_within(silent, std::chrono::seconds(2)));
  EXPECT_FALSE(closed_within(trickling, std::chrono::milliseconds(200)));
}

TEST_F(TwoPlaceListenerTest, AConnectionThatDoesNotTakeItsAnswerGivesItsPlaceToANewOne) {
  // At 64 MiB the file is meant to be far more than the socket buffers take, so the server's write
  // stalls while the client does not read.
  std::ofstream(dir_.path() / "served.bin", std::ios::binary) << std::string(64u << 20, 'x');
  const std::string asset = "GET /api/assets/whole HTTP/1.1\r\nhost: h\r\n\r\n";
  tcp::socket first = connect();
  asio::write(first, asio::buffer(asset));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the socket's buffers fill; the answer stalls
  tcp::socket second = connect();
  asio::write(second, asio::buffer(asset));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Both stalled connections count as waiting, since serve_connection calls waiting() before it
  // writes the answer. On the table's clock first is admitted at 0 and waits again from 1, second
  // is admitted at 2 and waits again from 3, so first is the older and is cut.
  EXPECT_EQ(answer_to_head(connect(), kEnvironmentHead).result_int(), 200);
  // Only the one that stalled longest was cut: the other still gets bytes of its answer.
  EXPECT_TRUE(closed_within(first, std::chrono::seconds(2)));
  second.non_blocking(false);
  char byte;
  EXPECT_EQ(second.read_some(asio::buffer(&byte, 1)), 1u);
}

TEST_F(TwoPlaceListenerTest, ConnectionsOverTheCapGet503OnlyWhileEveryPlaceIsServed) {
  websocket::response_type answer;
  auto first = open_ws("/ws?protocol=1&token=" + std::string(kListenerOwner), answer);
  auto second = open_ws("/ws?protocol=1&token=" + std::string(kListenerOwner), answer);
  ASSERT_TRUE(first && second);
  // An upgraded socket stays marked as being served, so cut_oldest_waiting finds nobody to cut,
  // admit returns null and the listener answers 503.
  auto refused = answer_to_head(connect(), kEnvironmentHead);
  EXPECT_EQ(refused.result_int(), 503);
  // The upgraded sockets were not cut for it, and once one is let go a new connection is served again.
  first->write(asio::buffer(std::string("hi")));
  beast::flat_buffer buffer;
  first->read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "native:hi");
  second->close(websocket::close_code::normal);
  ASSERT_TRUE(saw("native closed"));
  // The loop logs "closed" before its coroutine has ended. The place is free only when the Entry
  // is destroyed, after finish(), so the test gives it a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(answer_to_head(connect(), kEnvironmentHead).result_int(), 200);
}

// The table alone, with addresses no test socket can have: a socket pair stands for each connection, and a
// cut one reads its end at once.
struct HeldConnection {
  int fds[2] = {-1, -1};
  std::unique_ptr<ConnectionRegistry::Entry> entry;
  HeldConnection() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }
  ~HeldConnection() {
    // Takes the connection out of the table and closes the duplicate while the test's own
    // descriptors are still open.
    entry.reset();
    ::close(fds[0]);
    ::close(fds[1]);
  }
  bool cut() const {
    char byte;
    // recv returns 0 at the end of the stream, and -1 when the socket is open with nothing to
    // read. MSG_DONTWAIT keeps the second case from blocking.
    return ::recv(fds[0], &byte, 1, MSG_DONTWAIT) == 0;
  }
};

TEST(ConnectionRegistry, OneRemoteAddressOnlyCrowdsOutItsOwnWaitingConnections) {
  auto registry = std::make_shared<ConnectionRegistry>();
  ServeLimits limits;
  limits.max_connections = 6;
  limits.max_waiting_per_peer = 2;
  auto admit = [&](HeldConnection& held, std::string_view peer) {
    held.entry = registry->admit(asio::ip::make_address(peer), held.fds[0], limits);
    return held.entry != nullptr;
  };
  struct Case {
    std::string_view name;
    // same_peer is another address, or another spelling of one, that must give the same key as
    // peer. For IPv6 the first 8 bytes count, so 2001:db8:1:2::1 and 2001:db8:1:2:ffff::9 share a
    // key and 2001:db8:1:3::1 does not.
    std::string_view peer, same_peer, other_peer;
  };
  const Case cases[] = {
      {"an IPv4 address", "203.0.113.7", "203.0.113.7", "203.0.113.8"},
      {"an IPv6 /64", "2001:db8:1:2::1", "2001:db8:1:2:ffff::9", "2001:db8:1:3::1"},
      {"an IPv4 address mapped into IPv6", "::ffff:203.0.113.7", "203.0.113.7", "::ffff:203.0.113.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that their entries leave the shared table at the end of each
    // case and the next one starts from an empty table.
    HeldConnection other, first, second, third;
    ASSERT_TRUE(admit(other, c.other_peer));
    ASSERT_TRUE(admit(first, c.peer));
    ASSERT_TRUE(admit(second, c.same_peer));
    ASSERT_TRUE(admit(third, c.peer));  // its address's third: the oldest of that address gives way
    EXPECT_EQ(std::vector<bool>({other.cut(), first.cut(), second.cut(), third.cut()}),
              std::vector<bool>({false, true, false, false}));
    // Being served, a connection no longer counts against its address, and is never cut for another.
    second.entry->serving();
    HeldConnection fourth;
    // With second being served, third is the only one of this address still waiting: 1 is below
    // the limit of 2, so nothing is cut.
    ASSERT_TRUE(admit(fourth, c.peer));
    EXPECT_FALSE(second.cut());
    EXPECT_FALSE(third.cut());
    // other, second, third and fourth; first was cut and is no longer counted, though its entry
    // still exists.
    EXPECT_EQ(registry->open_count(), 4u);
  }
}

TEST(ConnectionRegistry, LoopbackPeersAreHeldOnlyToTheWholeTable) {
  auto registry = std::make_shared<ConnectionRegistry>();
  ServeLimits limits;
  limits.max_connections = 3;
  // With a limit of 1 a second waiting connection from the same remote address would push out the
  // first. Loopback addresses get an empty key and skip that check, so three are held at once.
  limits.max_waiting_per_peer = 1;
  HeldConnection held[4];
  const std::string_view peers[] = {"127.0.0.1", "::1", "127.0.0.2", "127.0.0.1"};
  for (int i = 0; i < 3; ++i) held[i].entry = registry->admit(asio::ip::make_address(peers[i]), held[i].fds[0], limits);
  EXPECT_FALSE(held[0].cut() || held[1].cut() || held[2].cut());
  // The table is full: the one that has waited longest gives way, and one that went back to waiting for its
  // next request counts from then on.
  held[0].entry->serving();
  // Goes to the back of the queue. The three were admitted at 0, 1 and 2 on the table's clock and
  // this one now waits from 3, so held[1], at 1, is the oldest when the fourth connection needs a
  // place.
  held[0].entry->waiting();
  held[3].entry = registry->admit(asio::ip::make_address(peers[3]), held[3].fds[0], limits);
  ASSERT_TRUE(held[3].entry);
  EXPECT_EQ(std::vector<bool>({held[0].cut(), held[1].cut(), held[2].cut(), held[3].cut()}),
            std::vector<bool>({false, true, false, false}));
  // When every connection is being served, a new one is refused.
  for (int i : {0, 2, 3}) held[i].entry->serving();
  HeldConnection refused;
  // held[1] was cut and does not count, so the three being served fill the table of three and
  // there is nobody waiting to cut.
  EXPECT_EQ(registry->admit(asio::ip::make_address("127.0.0.1"), refused.fds[0], limits), nullptr);
  // Switching the listener off cuts every connection, also one admitted later.
  registry->close_all();
  HeldConnection late;
  // close_all has marked the others as cut, so there is room and admit returns an entry, but it
  // shuts the new socket down at once because the table is closed.
  late.entry = registry->admit(asio::ip::make_address("127.0.0.1"), late.fds[0], limits);
  EXPECT_TRUE(held[0].cut() && held[2].cut() && held[3].cut() && late.cut());
}

}  // namespace
}  // namespace kavri::net::http
