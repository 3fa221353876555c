// The account-pool sign-in page as a browser gets it: the real route table over a loopback listener, with
// a stand-in of the account-pool client behind it.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <thread>

#include "kavri/net/http/router.hpp"
#include "kavri/net/http/server.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/account_pool_operations.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::net::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using asio::ip::tcp;

constexpr std::string_view kPageStart =
    "<!doctype html><meta charset=\"utf-8\"><title>KavriCode</title><body "
    "style=\"font-family:system-ui;margin:3rem;color:#222\"><h1 style=\"font-size:1.25rem\">KavriCode</h1><p>";
constexpr std::string_view kPageEnd = "</p></body>";

// Knows one pending sign-in, "pending-1", and answers what the service sent for it; other states were never
// started.
class FakeAccountPool : public server::methods::AccountPoolOperations {
 public:
  std::string complete_qlix_oauth(std::string_view state, std::optional<std::string> code,
                                  std::optional<std::string> error) const override {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::string(state));
    if (state != "pending-1") return std::string(server::methods::kSignInNotStarted);
    if (error) return "Sign-in failed: vorn reported " + *error + ". Close this tab and try again from KavriCode.";
    if (!code) return "Sign-in failed: vorn sent no code. Close this tab and try again from KavriCode.";
    return "Signed in as " + *code + ". You can close this tab and return to KavriCode.";
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> seen_;
};

class SignInPageTest : public ::testing::Test {
 protected:
  SignInPageTest() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
  void SetUp() override {
    server::ServerIdentity identity;
    identity.state_dir = dir_.path();
    identity.server_token = "owner-token-for-the-sign-in-page";
    state_ = server::build_server_state(server::ServerRuntime{}, identity);
    asio::co_spawn(io_, serve_http(&acceptor_, build_router(state_), default_ws_loops()), asio::detached);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    asio::post(io_, [this] { acceptor_.close(); });
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }
  void use_pool() {
    server::methods::extend_method_hooks(*state_, [this](server::methods::MethodHooks& hooks) { hooks.account_pool = pool_; });
  }
  bhttp::response<bhttp::string_body> get(const std::string& target) {
    asio::io_context client;
    beast::tcp_stream stream(client);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), acceptor_.local_endpoint().port()));
    bhttp::request<bhttp::empty_body> request{bhttp::verb::get, target, 11};
    request.set(bhttp::field::host, "127.0.0.1");
    request.keep_alive(false);
    bhttp::write(stream, request);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> response;
    bhttp::read(stream, buffer, response);
    return response;
  }
  // The message of a page, checked to be the whole page around it.
  static std::string message_of(const bhttp::response<bhttp::string_body>& page) {
    EXPECT_EQ(page.result_int(), 200);
    EXPECT_EQ(page[bhttp::field::content_type], "text/html; charset=utf-8");
    const std::string& body = page.body();
    EXPECT_TRUE(body.starts_with(kPageStart) && body.ends_with(kPageEnd)) << body;
    if (body.size() < kPageStart.size() + kPageEnd.size()) return {};
    return body.substr(kPageStart.size(), body.size() - kPageStart.size() - kPageEnd.size());
  }

  server::testing::TempDir dir_;
  std::shared_ptr<server::AppState> state_;
  std::shared_ptr<FakeAccountPool> pool_ = std::make_shared<FakeAccountPool>();
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

TEST_F(SignInPageTest, WithoutAnAccountPoolEverySignInReadsAsNotStarted) {
  for (const std::string target : {"/qlix/oauth/callback", "/qlix/oauth/callback?state=s&code=c"})
    EXPECT_EQ(message_of(get(target)), server::methods::kSignInNotStarted) << target;
}

TEST_F(SignInPageTest, ShowsTheOutcomeEscapedAndReadsTheQueryAsAForm) {
  use_pool();
  EXPECT_EQ(message_of(get("/qlix/oauth/callback")), server::methods::kSignInNotStarted);
  EXPECT_EQ(message_of(get("/qlix/oauth/callback?state=pending-1&error=%3Cb%3E%26")),
            "Sign-in failed: vorn reported &lt;b&gt;&amp;. Close this tab and try again from KavriCode.");
  // The second `state` counts, and "+" is a blank.
  EXPECT_EQ(message_of(get("/qlix/oauth/callback?state=other&state=pending-1&code=a+b")),
            "Signed in as a b. You can close this tab and return to KavriCode.");
  EXPECT_EQ(pool_->seen(), (std::vector<std::string>{"", "pending-1", "pending-1"}));
}

}  // namespace
}  // namespace kavri::net::http
