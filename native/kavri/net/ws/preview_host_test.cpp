// A preview host written as the interface would be: a WebSocket client on the interface framing against
// the real listener, router and method table. It opens previewAutomation.connect, answers agents' requests
// with previewAutomation.respond (results, errors, silence, late answers) and reports focus; the requests
// come from the broker as the agents' tools send them.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <thread>

#include "kavri/net/http/router.hpp"
#include "kavri/net/http/server.hpp"
#include "kavri/net/testing/native_harness.hpp"
#include "kavri/server/automation/broker.hpp"
#include "kavri/support/async/blocking_async.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using support::Json;
using server::automation::AutomationOutcome;

// One interface connection, driven from the test thread.
class InterfaceClient {
 public:
  InterfaceClient(std::uint16_t port, const std::string& ticket) : ws_(io_) {
    ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws_.handshake("127.0.0.1", "/ws?wsTicket=" + ticket);
  }
  void send(const Json& frame) { ws_.write(asio::buffer(support::to_json_text(frame))); }
  void call(int id, const std::string& method, Json payload) {
    send(Json{{"_tag", "Request"}, {"id", id}, {"tag", method}, {"payload", std::move(payload)}});
  }
  Json next() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return support::parse_json(beast::buffers_to_string(buffer.data())).value();
  }
  // The next frame about request `id`, skipping others (pings, other calls).
  Json next_for(int id) {
    for (;;) {
      Json frame = next();
      if (frame.is_object() && frame.value("requestId", Json()) == Json(id)) return frame;
    }
  }
  // The next stream value of stream `id`.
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
  void close() { ws_.close(websocket::close_code::normal); }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  std::vector<Json> buffered_;
};

class PreviewHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    acceptor_ = std::make_unique<tcp::acceptor>(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port_ = acceptor_->local_endpoint().port();
    asio::co_spawn(io_, http::serve_http(acceptor_.get(), http::build_router(state()), http::default_ws_loops()),
                   asio::detached);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    asio::post(io_, [this] { acceptor_->close(); });
    io_.stop();
    for (auto& thread : threads_) thread.join();
    // No pool thread may still be inside its hand-over to `io_` when it goes.
    ASSERT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
  }
  const std::shared_ptr<server::AppState>& state() const { return server_.state(); }

  enum class Credential : unsigned char { owner, paired, owner_device };
  // A connection acting for the owner's token, a session paired by a link, or the owner's own device (the
  // desktop that reached this machine over SSH).
  std::unique_ptr<InterfaceClient> connect(Credential credential = Credential::owner) {
    server::auth::AuthPrincipal principal = server::auth::OwnerPrincipal{};
    if (credential != Credential::owner)
      principal = server::auth::SessionPrincipal{server_.new_session(std::nullopt, credential == Credential::owner_device)};
    return std::make_unique<InterfaceClient>(port_, state()->tickets.issue_ws_ticket(principal));
  }

  // An agent's request, running on the server's loop; its outcome arrives in the future.
  std::future<AutomationOutcome> request(std::string operation, Json input = Json::object(),
                                         std::optional<std::uint64_t> timeout = std::nullopt) {
    auto promise = std::make_shared<std::promise<AutomationOutcome>>();
    auto outcome = promise->get_future();
    asio::co_spawn(
        io_,
        [broker = state()->automation, promise, operation = std::move(operation), input = std::move(input),
         timeout]() mutable -> asio::awaitable<void> {
          auto running = broker->request({"env-1", "thread-1", "session-1", "claude"}, std::move(operation),
                                         std::move(input), std::nullopt, timeout);
          promise->set_value(co_await std::move(running));
        },
        asio::detached);
    return outcome;
  }

  // Opens the automation stream as stream call `id`; answers the connection id from the first item.
  static std::string open_host(InterfaceClient& client, int id, const std::string& client_id) {
    client.call(id, "previewAutomation.connect", Json{{"clientId", client_id}, {"environmentId", "env-1"}});
    Json connected = client.next_value(id);
    EXPECT_EQ(connected["type"], "connected");
    return connected.value("connectionId", "");
  }

  // Opening the automation stream is refused, under the host's client id "window-1" or a fresh one: an
  // authorization failure of this credential, which clients do not retry on the same session.
  static void expect_never_hosts(InterfaceClient& client) {
    for (const char* client_id : {"window-1", "paired-1"}) {
      client.call(1, "previewAutomation.connect", Json{{"clientId", client_id}, {"environmentId", "env-1"}});
      Json refused = client.next_for(1);
      EXPECT_EQ(refused["_tag"], "Exit");
      EXPECT_EQ(refused["exit"]["cause"][0]["error"]["_tag"], "EnvironmentAuthorizationError") << refused;
      EXPECT_NE(refused.dump().find("Only the desktop application's own window can host browser previews."), std::string::npos)
          << refused;
    }
  }

  static Json respond(InterfaceClient& client, int id, const std::string& connection, const Json& request,
                      Json answer) {
    answer["clientId"] = "window-1";
    answer["connectionId"] = connection;
    answer["requestId"] = request["requestId"];
    client.call(id, "previewAutomation.respond", std::move(answer));
    return client.next_for(id);
  }

  testing::NativeTestState server_;
  asio::io_context io_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

const Json kNullExit = Json::parse(R"({"_tag":"Success","value":null})");

TEST_F(PreviewHostTest, AnswersResultsErrorsAndSilence) {
  auto host = connect();
  host->call(1, "previewAutomation.connect", Json{{"clientId", "window-1"}});
  Json refused = host->next_for(1);
  EXPECT_EQ(refused["_tag"], "Exit");
  EXPECT_NE(refused.dump().find("clientId and environmentId are required"), std::string::npos) << refused;

  const std::string connection = open_host(*host, 2, "window-1");
  ASSERT_EQ(connection.size(), 36u);
  EXPECT_EQ(connection[14], '4');

  auto clicked = request("click", Json{{"locator", "getByRole('button')"}});
  Json item = host->next_value(2);
  EXPECT_EQ(item["type"], "request");
  EXPECT_EQ(item["connectionId"], connection);
  EXPECT_EQ(item["request"]["requestId"], "preview-0");
  EXPECT_EQ(respond(*host, 3, connection, item["request"], Json{{"ok", true}, {"result", {{"clicked", true}}}})["exit"],
            kNullExit);
  EXPECT_EQ(clicked.get(), AutomationOutcome(Json{{"clicked", true}}));

  auto failing = request("evaluate");
  item = host->next_value(2);
  respond(*host, 4, connection, item["request"],
          Json{{"ok", false}, {"error", {{"_tag", "PreviewAutomationUnavailableError"}, {"message", "gone"}}}});
  AutomationOutcome failed = failing.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error()["_tag"], "PreviewAutomationRemoteUnavailableError");
  EXPECT_EQ(failed.error()["message"], "gone");
  EXPECT_EQ(failed.error()["remoteTag"], "PreviewAutomationUnavailableError");

  auto silent = request("snapshot", Json::object(), 300);
  item = host->next_value(2);
  AutomationOutcome timed_out = silent.get();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error()["message"], "The preview host did not answer within 300ms.");
  // the late answer finds nothing and still answers null
  EXPECT_EQ(respond(*host, 5, connection, item["request"], Json{{"ok", true}})["exit"], kNullExit);
  EXPECT_EQ(state()->automation->pending_count(), 0u);

  // closing the socket unregisters the host: a pending request fails as disconnected
  auto abandoned = request("status");
  host->next_value(2);
  host->close();
  AutomationOutcome gone = abandoned.get();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error()["_tag"], "PreviewAutomationClientDisconnectedError");
}

TEST_F(PreviewHostTest, OnlyTheOwnersConnectionsHostAndOthersCannotAnswer) {
  auto owner = connect();
  const std::string first = open_host(*owner, 1, "window-1");
  auto intruder = connect(Credential::paired);
  // A paired client never becomes a host, under the owner's client id or a fresh one.
  expect_never_hosts(*intruder);
  EXPECT_EQ(state()->automation->host_count(), 1u);

  // the intruder's focus report and answer do not reach the owner's host
  auto asked = request("click");
  Json item = owner->next_value(1);
  intruder->call(2, "previewAutomation.focusHost",
                 Json{{"clientId", "window-1"}, {"environmentId", "env-1"}, {"connectionId", first}, {"focused", true}});
  EXPECT_EQ(intruder->next_for(2)["exit"], kNullExit);
  EXPECT_EQ(respond(*intruder, 3, first, item["request"], Json{{"ok", true}, {"result", "forged"}})["exit"], kNullExit);
  EXPECT_EQ(respond(*owner, 2, first, item["request"], Json{{"ok", true}, {"result", "real"}})["exit"], kNullExit);
  EXPECT_EQ(asked.get(), AutomationOutcome(Json("real")));

  // the same principal reconnecting replaces its host; the old stream ends
  auto pending = request("click");
  owner->next_value(1);
  auto again = connect();
  const std::string second = open_host(*again, 1, "window-1");
  EXPECT_NE(second, first);
  EXPECT_EQ(owner->next_for(1)["_tag"], "Exit");
  EXPECT_EQ(pending.get().error()["message"], "The preview host disconnected before answering.");
  again->call(2, "previewAutomation.focusHost",
              Json{{"clientId", "window-1"}, {"environmentId", "env-1"}, {"connectionId", second}, {"focused", true}});
  EXPECT_EQ(again->next_for(2)["exit"], kNullExit);
  EXPECT_EQ(state()->automation->host_count(), 1u);
}

TEST_F(PreviewHostTest, TheOwnersOwnDeviceHostsWhileALinkPairedClientStillCannot) {
  // The desktop over SSH announces itself with its owner-device session and serves the agents' requests.
  auto desktop = connect(Credential::owner_device);
  const std::string connection = open_host(*desktop, 1, "window-1");
  EXPECT_EQ(state()->automation->host_count(), 1u);
  auto asked = request("status");
  Json item = desktop->next_value(1);
  EXPECT_EQ(item["request"]["operation"], "status");

  // A client paired by an ordinary link is refused as before, whether it takes the device's client id or its own,
  // and its answer does not count for the device's host.
  auto paired = connect(Credential::paired);
  expect_never_hosts(*paired);
  EXPECT_EQ(respond(*paired, 2, connection, item["request"], Json{{"ok", true}, {"result", "forged"}})["exit"], kNullExit);
  EXPECT_EQ(respond(*desktop, 2, connection, item["request"], Json{{"ok", true}, {"result", "real"}})["exit"], kNullExit);
  EXPECT_EQ(asked.get(), AutomationOutcome(Json("real")));
  EXPECT_EQ(state()->automation->host_count(), 1u);
}

}  // namespace
}  // namespace kavri::net
